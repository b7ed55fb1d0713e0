/*
 * Builds the node's variable sentences by joining the caller's strings, unchanged, with fixed
 * words; nothing is stored between calls. The pieces nest: peerText names the peer, the result
 * goes as from into the head of an event line, eventDetails supplies the rest, and logLine puts
 * the time and program name in front. Texts without a variable part are constants in the header,
 * and some of them serve as arguments here.
 */
#include "node_messages.h"

namespace lorvane::texts {

std::string unknownSetting(const std::string& key) { return "unknown setting '" + key + "'"; }

// Both parameters are strings, so the compiler won't notice a swap: the value comes first, then
// the key, as in "'abc' is not a value for port".
std::string notAValueFor(const std::string& value, const std::string& key) {
    return "'" + value + "' is not a value for " + key;
}

std::string cantBeRead(const std::string& path) { return path + ": can't be read"; }

std::string settingsFileLine(const std::string& path, int line, const std::string& problem) {
    return path + ":" + std::to_string(line) + ": " + problem;
}

std::string cantUse(const std::string& what, const std::string& why) { return what + ": " + why; }

std::string listening(const std::string& address, unsigned port, const std::string& aeTitle, bool tlsOnly) {
    // The parentheses keep the choice to the ending alone; without them + would bind first and the
    // whole sentence would become the condition.
    return "listening on " + address + ":" + std::to_string(port) + " as " + aeTitle + (tlsOnly ? ", TLS only" : "");
}

// The line break is added here and by no other function of this file, so text comes without one.
// kToolkitLogLayout repeats the "lorvane-node: " head by hand; change the two together.
std::string logLine(const std::string& time, const std::string& text) { return time + " lorvane-node: " + text + "\n"; }

std::string peerText(const std::string& callingAe, const std::string& address, const std::string& calledAe) {
    return callingAe + " at " + address + " to " + calledAe;
}

std::string acceptedAssociation(const std::string& from) { return "accepted an association from " + from; }

std::string refusedAssociation(const std::string& from) { return "refused an association from " + from; }

std::string associationEnded(const std::string& from) { return "association from " + from + " ended"; }

std::string echoFrom(const std::string& from) { return "echo from " + from; }

std::string receivedFrom(const std::string& instance, const std::string& from) {
    return "received " + instance + " from " + from;
}

std::string copyEvent(const std::string& event, const std::string& instance) { return event + " " + instance; }

std::string eventDetails(const std::string& to, bool quarantined, const std::string& outcome, const std::string& reason) {
    std::string details;
    // quarantined matters only where to is given. Each part brings its own leading space or colon,
    // so the result is appended straight to a head such as copyEvent's; with all three strings
    // empty it is empty.
    if (!to.empty()) details += (quarantined ? " as " : " to ") + to;
    if (!outcome.empty()) details += ": " + outcome;
    if (!reason.empty()) details += " (" + reason + ")";
    return details;
}

std::string abortedBecause(const std::string& why) { return "aborted: " + why; }

std::string cutOff(const std::string& why) { return "cut off: " + why; }

std::string instancesReceived(unsigned count) {
    // Only 1 takes the singular: "0 instances received", "1 instance received", "2 instances
    // received".
    return std::to_string(count) + " instance" + (count == 1 ? "" : "s") + " received";
}

std::string noRequestWithin(long long seconds) {
    return "no association request within " + std::to_string(seconds) + " s";
}

std::string silentFor(long long seconds) { return "silent for " + std::to_string(seconds) + " s"; }

std::string sentTooSlowly(unsigned bytesASecond) {
    return "sent fewer than " + std::to_string(bytesASecond) + " bytes a second";
}

std::string refusedWith(const std::string& status) { return "refused with " + status; }

// The parentheses make " as " + path a std::string first; kFolderOutput and " as " are both
// character arrays, which + can't join.
std::string placedInFolderOutput(const std::string& path) { return kFolderOutput + (" as " + path); }

std::string forwardTarget(const std::string& calledAe, const std::string& host, unsigned port) {
    return calledAe + " at " + host + ":" + std::to_string(port);
}

std::string acceptsNeither(const std::string& target) {
    return target + " accepts neither its SOP class nor its transfer syntax";
}

std::string brokeOffWhileSent(const std::string& why) { return "the association broke off while it was sent: " + why; }

std::string peerRefusedIt(const std::string& status, const std::string& comment) {
    // Without a comment the text ends at the status, so no colon is left hanging.
    return "refused it with " + status + (comment.empty() ? "" : ": " + comment);
}

std::string couldNotQuarantine(const std::string& instance, const std::string& reason, const std::string& why) {
    return "could not quarantine " + instance + " (" + reason + "): " + why;
}

std::string refusedReceivesRemoved(const std::string& instance) {
    return "removed the refused receives of " + instance + " from the quarantine: it was taken since";
}

std::string notifySocketFailed(const std::string& socket, const std::string& why) {
    return "NOTIFY_SOCKET " + socket + ": " + why;
}

std::string notTheKeyOf(const std::string& key, const std::string& certificate) {
    return key + ": not the key of " + certificate;
}

std::string cantCheckCertificatesFor(const std::string& host) { return "can't check certificates for " + host; }

std::string folderStatus(const std::string& folder, std::size_t count, const char* what, const std::string& oldest) {
    // An empty oldest leaves the ending out: folder "spool", count 2 and kInSpool give "spool: 2
    // received, not yet answered".
    return folder + ": " + std::to_string(count) + " " + what + (oldest.empty() ? "" : ", the oldest received " + oldest);
}

std::string lastError(const std::string& outbox, const std::string& error) { return outbox + ": last error " + error; }

}  // namespace lorvane::texts

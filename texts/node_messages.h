// What lorvane-node tells: of its command line and settings, in its log and audit file, and in --status.
#pragma once

#include <cstddef>
#include <string>

namespace lorvane::texts {

// Its command line and settings, each after "lorvane-node: ".
std::string unknownSetting(const std::string& key);           // "unknown setting '<key>'"
std::string notAValueFor(const std::string& value, const std::string& key);  // "'<value>' is not a value for <key>"
std::string cantBeRead(const std::string& path);              // "<path>: can't be read"
// "<path>:<line>: <problem>"
std::string settingsFileLine(const std::string& path, int line, const std::string& problem);
inline constexpr char kNotAKeyValueLine[] = "not a 'key = value' line";
inline constexpr char kNoOutput[] = "no output: give output_folder or forward_host";
inline constexpr char kForwardingNeeds[] = "forwarding needs forward_host, forward_port and forward_ae";
inline constexpr char kForwardTlsNeeds[] = "forward_tls needs forwarding";
inline constexpr char kTlsNeeds[] = "TLS needs tls_certificate, tls_private_key and tls_trusted";

// Its log at start and stop.
std::string cantUse(const std::string& what, const std::string& why);  // "<what>: <why>"
std::string listening(const std::string& address, unsigned port, const std::string& aeTitle, bool tlsOnly);
inline constexpr char kNoAeTitleAllowed[] = "no calling AE title allowed: every association is refused";
inline constexpr char kStopping[] = "stopping";
inline constexpr char kTls[] = "TLS";
inline constexpr char kAuditFile[] = "audit file";
inline constexpr char kSignals[] = "signals";

// Its log ("TIME lorvane-node: " and a text) and audit file.
std::string logLine(const std::string& time, const std::string& text);  // "<time> lorvane-node: <text>\n"
// The toolkit's own lines in the log, as its log layout writes them.
inline constexpr char kToolkitLogLayout[] = "%d{%Y-%m-%dT%H:%M:%S.%qZ} lorvane-node: toolkit: %m%n";
// The events, as the audit file names them; the copies' events start their log lines.
inline constexpr char kAssociatedEvent[] = "associated";
inline constexpr char kRefusedEvent[] = "refused";
inline constexpr char kEndedEvent[] = "ended";
inline constexpr char kEchoEvent[] = "echo";
inline constexpr char kReceivedEvent[] = "received";
inline constexpr char kQuarantinedEvent[] = "quarantined";
inline constexpr char kDeliveredEvent[] = "delivered";
inline constexpr char kRetriedEvent[] = "retried";
// "<calling> at <address> to <called>"
std::string peerText(const std::string& callingAe, const std::string& address, const std::string& calledAe);
// The head of an association's event line, from as peerText names the peer.
std::string acceptedAssociation(const std::string& from);                          // "accepted an association from <from>"
std::string refusedAssociation(const std::string& from);                           // "refused an association from <from>"
std::string associationEnded(const std::string& from);                             // "association from <from> ended"
std::string echoFrom(const std::string& from);                                     // "echo from <from>"
std::string receivedFrom(const std::string& instance, const std::string& from);    // "received <instance> from <from>"
std::string copyEvent(const std::string& event, const std::string& instance);      // "<event> <instance>"
// The rest of an event line, each where there is one: " to <to>" (" as <to>" for a copy
// quarantined), ": <outcome>", " (<reason>)".
std::string eventDetails(const std::string& to, bool quarantined, const std::string& outcome, const std::string& reason);

// Why an association is refused or ends.
inline constexpr char kAddressNotAllowed[] = "address not allowed";
inline constexpr char kConnectionsFull[] = "as many connections as allowed are open";
inline constexpr char kAssociationsFull[] = "as many associations as allowed are served (local limit exceeded)";
inline constexpr char kContextNameNotSupported[] = "application context name not supported";
inline constexpr char kCalledAeNotRecognized[] = "called AE title not recognized";
inline constexpr char kCallingAeNotRecognized[] = "calling AE title not recognized";
inline constexpr char kNoContextAcceptable[] = "no presentation context acceptable";
inline constexpr char kAcceptanceNotSent[] = "the acceptance could not be sent";
inline constexpr char kReleased[] = "released";
inline constexpr char kAbortedByPeer[] = "aborted by the peer";
inline constexpr char kEndedBeforeRequest[] = "ended before its association request";
std::string abortedBecause(const std::string& why);   // "aborted: <why>"
std::string cutOff(const std::string& why);           // "cut off: <why>"
std::string instancesReceived(unsigned count);        // "<count> instance(s) received", "1 instance received"
std::string noRequestWithin(long long seconds);       // "no association request within <seconds> s"
std::string silentFor(long long seconds);             // "silent for <seconds> s"
std::string sentTooSlowly(unsigned bytesASecond);     // "sent fewer than <bytes> bytes a second"
inline constexpr char kNodeStopping[] = "the node is stopping";

// What became of an instance received, and why one is refused.
inline constexpr char kAccepted[] = "accepted";
std::string refusedWith(const std::string& status);  // "refused with <status>"
inline constexpr char kAcceptedAfterRestart[] = "accepted after a restart";
inline constexpr char kRefusedAfterRestart[] = "refused after a restart";
inline constexpr char kCommandUidNotUid[] = "the command's SOP Class or Instance UID is not a UID";
inline constexpr char kLacksUids[] = "it lacks a SOP Class, Study, Series or SOP Instance UID";
inline constexpr char kOtherInstanceUid[] = "its SOP Instance UID is not the command's";
inline constexpr char kOtherClassUid[] = "its SOP Class UID is not the command's";
inline constexpr char kNoSpaceToReceive[] = "no space left to receive it";
inline constexpr char kSpoolNotWritten[] = "it could not be written to the spool";
inline constexpr char kNotHandedOn[] = "the cleaned copy could not be put in an outbox";

// The copies' way out.
inline constexpr char kNotANameOfTheNode[] = "its name in the outbox is not one the node made";
inline constexpr char kFolderOutput[] = "the folder output";
std::string placedInFolderOutput(const std::string& path);  // "<kFolderOutput> as <path>"
// "<called> at <host>:<port>"
std::string forwardTarget(const std::string& calledAe, const std::string& host, unsigned port);
std::string acceptsNeither(const std::string& target);  // "<target> accepts neither its SOP class nor its transfer syntax"
std::string brokeOffWhileSent(const std::string& why);  // "the association broke off while it was sent: <why>"
// "refused it with <status>", and ": <comment>" where the peer gave one.
std::string peerRefusedIt(const std::string& status, const std::string& comment);
inline constexpr char kRequestNotSent[] = "the C-STORE request could not be sent";
inline constexpr char kNotTheResponse[] = "the answer was not the C-STORE response to this instance";
inline constexpr char kCopyMetaUnreadable[] = "the cleaned copy's meta information can't be read";
inline constexpr char kCopyUnreadable[] = "the cleaned copy can't be read";
inline constexpr char kConnectionBrokeOff[] = "the connection broke off";

// Its quarantine and the service manager.
// "could not quarantine <instance> (<reason>): <why>"
std::string couldNotQuarantine(const std::string& instance, const std::string& reason, const std::string& why);
// "removed the refused receives of <instance> from the quarantine: it was taken since"
std::string refusedReceivesRemoved(const std::string& instance);
std::string notifySocketFailed(const std::string& socket, const std::string& why);  // "NOTIFY_SOCKET <socket>: <why>"

// TLS.
inline constexpr char kTlsCantBeSetUp[] = "TLS can't be set up";
inline constexpr char kTlsProfile[] = "TLS profile";
inline constexpr char kTlsCipherSuites[] = "TLS cipher suites";
std::string notTheKeyOf(const std::string& key, const std::string& certificate);  // "<key>: not the key of <certificate>"
std::string cantCheckCertificatesFor(const std::string& host);  // "can't check certificates for <host>"

// Its --status, a line for each state folder: "<folder>: <count> <what>", and where told ", the
// oldest received <time>".
std::string folderStatus(const std::string& folder, std::size_t count, const char* what, const std::string& oldest);
inline constexpr char kInSpool[] = "received, not yet answered";
inline constexpr char kInQueue[] = "cleaned, not yet handed on";
inline constexpr char kInToFolder[] = "waiting for the folder output";
inline constexpr char kInToForward[] = "waiting to be forwarded";
inline constexpr char kInQuarantine[] = "kept";
std::string lastError(const std::string& outbox, const std::string& error);  // "<outbox>: last error <error>"

}  // namespace lorvane::texts

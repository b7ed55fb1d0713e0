/*
 * Turns each Record into two texts, a line on standard error and a JSON object for the audit file,
 * and writes them one after the other under one lock. logLine and auditLine build them from the
 * same fields, with AE titles, UIDs and reasons escaped by printable or oneLine. Each asks the
 * clock for itself, so the two times of one event can differ slightly. open has to succeed before
 * record if there is to be an audit file; without it record writes to standard error alone.
 */
#include "event_log.h"

#include "clean/folder_access.h"
#include "texts/node_messages.h"
#include "texts/utc_time.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace lorvane::node {
namespace {

std::string utcNow() { return texts::utcText(std::chrono::system_clock::now(), true); }

// A new Event needs a case both here and in headOf: past their switches the name falls back to a
// question mark and the head to an empty text.
const char* eventName(Event event) {
    switch (event) {
        case Event::Associated: return texts::kAssociatedEvent;
        case Event::Refused: return texts::kRefusedEvent;
        case Event::Ended: return texts::kEndedEvent;
        case Event::Echoed: return texts::kEchoEvent;
        case Event::Received: return texts::kReceivedEvent;
        case Event::Quarantined: return texts::kQuarantinedEvent;
        case Event::Delivered: return texts::kDeliveredEvent;
        case Event::Retried: return texts::kRetriedEvent;
    }
    return "?";
}

// A text of the node's or the toolkit's, several lines maybe, as one line.
std::string oneLine(const std::string& text) {
    std::string line;
    // The newline is replaced before printable runs, which would show it as \x0A: a and b on two
    // lines become "a; b".
    for (const char c : text) line += c == '\n' ? std::string("; ") : std::string(1, c);
    return printable(line);
}

// "SCANNER1 at 192.0.2.10 to LORVANE", or the address alone before the request was read.
std::string peerText(const Peer& peer) {
    if (peer.callingAe.empty() && peer.calledAe.empty()) return peer.address;
    return texts::peerText(printable(peer.callingAe), peer.address, printable(peer.calledAe));
}

// What the line says first: "received 1.2.3", "refused an association from ...".
std::string headOf(const Record& record) {
    // The Peer is borrowed, so it must live until the record is written; copyRecord leaves it
    // null, and from stays empty.
    const std::string from = record.peer ? peerText(*record.peer) : std::string();
    switch (record.event) {
        case Event::Associated: return texts::acceptedAssociation(from);
        case Event::Refused: return texts::refusedAssociation(from);
        case Event::Ended: return texts::associationEnded(from);
        case Event::Echoed: return texts::echoFrom(from);
        case Event::Received: return texts::receivedFrom(printable(record.instance), from);
        case Event::Quarantined:
        case Event::Delivered:
        case Event::Retried:
            return texts::copyEvent(eventName(record.event), printable(record.instance));
    }
    return {};
}

std::string logLine(const Record& record) {
    return texts::logLine(utcNow(), headOf(record) + texts::eventDetails(printable(record.to),
                                                                          record.event == Event::Quarantined,
                                                                          oneLine(record.outcome), oneLine(record.reason)));
}

std::string auditLine(const Record& record) {
    // nlohmann::json sorts its keys, so the order of the add calls below doesn't show in the file.
    nlohmann::json line = {{"time", utcNow()}, {"event", eventName(record.event)}};
    // An empty value leaves its key out, so a reader of the audit file must expect missing keys.
    // The escaping matters to dump too, which throws on text that isn't valid UTF-8.
    const auto add = [&](const char* key, const std::string& value) {
        if (!value.empty()) line[key] = printable(value);
    };
    add("instance", record.instance);
    add("sop_class", record.sopClass);
    add("study", record.study);
    if (record.size > 0) line["size"] = record.size;
    if (record.peer) {
        add("address", record.peer->address);
        add("calling_ae", record.peer->callingAe);
        add("called_ae", record.peer->calledAe);
    }
    add("to", record.to);
    if (!record.outcome.empty()) line["outcome"] = oneLine(record.outcome);
    if (!record.reason.empty()) line["reason"] = oneLine(record.reason);
    return line.dump() + "\n";
}

}  // namespace

std::string printable(const std::string& text) {
    std::string shown;
    // Unsigned, because a negative char would be widened: byte 0xC3 would print as FFFFFFC3, cut
    // by the buffer to \xFF.
    for (const unsigned char c : text) {
        // Doubled, so that a backslash that was sent can't pass for the start of an escape made
        // here.
        if (c == '\\') {
            shown += "\\\\";
        } else if (c >= 0x20 && c < 0x7f) {
            shown += static_cast<char>(c);
        } else {
            // Room for the backslash, the x, two digits and the closing null.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        }
    }
    return shown;
}

std::string statusText(std::uint16_t status) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", status);
    return text;
}

Record copyRecord(Event event, const std::string& instance, const std::string& to, const std::string& reason) {
    Record record(event);
    record.instance = instance;
    record.to = to;
    record.reason = reason;
    return record;
}

bool EventLog::open(int folder, const std::string& name) {
    // O_APPEND puts each write at the end of the file as it then is, and O_NOFOLLOW makes a
    // symbolic link under that name an error.
    audit_.reset(::openat(folder, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    return audit_.valid();
}

void EventLog::record(const Record& record) {
    // Both texts are made before the lock is taken, so it is held for the writes alone and keeps
    // the events in the same order in both outputs.
    const std::string line = logLine(record);
    const std::string json = auditLine(record);
    const std::lock_guard<std::mutex> lock(mutex_);
    lorvane::writeWhole(STDERR_FILENO, line);
    if (audit_) lorvane::writeWhole(audit_.get(), json);
}

void EventLog::say(const std::string& text) { lorvane::writeWhole(STDERR_FILENO, texts::logLine(utcNow(), text)); }

}  // namespace lorvane::node

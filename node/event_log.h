// What the node does, for its operators: a line on standard error and a JSON Lines audit
// file, each event with its UTC time and the peer it concerns.
#pragma once

#include "clean/unique_fd.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace lorvane::node {

// The other end of an association, as its connection and its request name it.
struct Peer {
    std::string address;    // IPv4, dotted
    std::string callingAe;  // as sent, its padding left out: any bytes
    std::string calledAe;
};

enum class Event {
    Associated,   // an association accepted
    Refused,      // an association refused (reason)
    Ended,        // an association over (outcome: how; reason)
    Echoed,       // a C-ECHO answered
    Received,     // a C-STORE answered (outcome: accepted or the status; reason)
    Quarantined,  // a file put in the quarantine (to: its name there; reason)
    Delivered,    // a copy delivered (to: where)
    Retried,      // a copy to be tried again (to: where; reason)
};

struct Record {
    explicit Record(Event what, const Peer* from = nullptr) : event(what), peer(from) {}

    Event event;
    const Peer* peer;            // the sender, for an association's events
    std::string instance;        // the SOP Instance UID
    std::string sopClass;
    std::string study;           // the Study Instance UID
    std::uint64_t size = 0;      // Received: the data set's bytes
    std::string to;
    std::string outcome;
    std::string reason;
};

// An output's event about a copy.
Record copyRecord(Event event, const std::string& instance, const std::string& to, const std::string& reason = {});

class EventLog {
public:
    // Appends to the audit file name in folder (AT_FDCWD: a path as given), made 0600 if
    // missing; false, errno set, if it can't.
    bool open(int folder, const std::string& name);

    // Writes the record's line to standard error and its JSON line to the audit file, each
    // whole; text from outside is escaped in both.
    void record(const Record& record);

    // A line of its own on standard error, not in the audit file: "TIME lorvane-node: text".
    static void say(const std::string& text);

private:
    std::mutex mutex_;
    lorvane::UniqueFd audit_;
};

// text with every byte but printable ASCII as \xHH, and the backslash as \\: a name from the
// network can't forge a line or drive a terminal.
std::string printable(const std::string& text);

// "0xA700"
std::string statusText(std::uint16_t status);

}  // namespace lorvane::node

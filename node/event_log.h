// What becomes of each instance: a line on standard error and a JSON Lines audit file.
#pragma once

#include "clean/unique_fd.h"

#include <mutex>
#include <string>

namespace node {

enum class Event { Received, Cleaned, Quarantined, Delivered, Retried };

struct InstanceEvent {
    Event event;
    std::string instance;  // the SOP Instance UID (checked) or the file's name in the state folder
    std::string peer;      // Received: the calling AE title and address; Delivered, Retried: where to
    std::string reason;    // Quarantined: why; Retried: what failed and when the next try is
};

class EventLog {
public:
    // Appends to the audit file name in folder (AT_FDCWD: a path as given), made 0600 if
    // missing; false, errno set, if it can't.
    bool open(int folder, const std::string& name);

    // Writes event's line to standard error and its JSON line to the audit file, each whole.
    void record(const InstanceEvent& event);

    // A line of its own on standard error, not in the audit file: "lorvane-node: text".
    static void say(const std::string& text);

private:
    std::mutex mutex_;
    lorvane::UniqueFd audit_;
};

const char* eventName(Event event);

}  // namespace node

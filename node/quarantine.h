// Where files go that can't be passed on: each kept as it was under a name of its own, never
// in place of another, beside a file of its reason (see QuarantineName).
#pragma once

#include "event_log.h"

#include <mutex>
#include <set>
#include <string>

namespace lorvane::node {

class Quarantine {
public:
    // The open quarantine folder; the instances whose refused receives it holds are read.
    Quarantine(int folder, EventLog& log);

    // Moves name out of the open folder from into the quarantine, beside a flushed file of its
    // reason, flushes both folders and records the event. instance: the UID it goes under
    // ("unnamed" if empty); kind: kRefusedKind or kUndeliveredKind. False, the file left where
    // it was and that said, when it can't be.
    bool put(int from, const std::string& name, const std::string& instance, const char* kind,
             const std::string& reason);

    // A later receive of instance was taken: the originals of its refused receives go.
    void taken(const std::string& instance);

private:
    int folder_;
    EventLog& log_;
    std::mutex mutex_;
    std::set<std::string> refused_;  // instances with refused receives here
};

}  // namespace lorvane::node

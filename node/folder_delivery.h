// The folder output: each cleaned copy of the outbox moved to STUDY/SERIES/SOP.dcm below the
// output folder, by one rename (or, across file systems, a copy renamed into place), so that
// an instance is there once, whole, whatever moment the node was killed at. A copy that can't
// be moved is tried again later, on its own: the others go on.
#pragma once

#include "entry_names.h"
#include "event_log.h"
#include "quarantine.h"
#include "retry_schedule.h"

#include <optional>
#include <string>

namespace lorvane::node {

class FolderDelivery {
public:
    FolderDelivery(int outbox, int output, int state, Quarantine& quarantine, EventLog& log,
                   std::chrono::seconds longestWait)
        : outbox_(outbox), output_(output), state_(state), quarantine_(quarantine), log_(log), schedule_(longestWait) {}

    // Delivers the copies of the outbox that are due; when the next one put off is due.
    std::optional<SteadyTime> deliverDue();

private:
    // None when delivered, else why not.
    std::string deliver(const std::string& name, const FolderEntry& entry);

    int outbox_;
    int output_;
    int state_;
    Quarantine& quarantine_;
    EventLog& log_;
    RetrySchedule schedule_;
};

}  // namespace lorvane::node

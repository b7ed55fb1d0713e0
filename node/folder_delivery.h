// The folder output: each cleaned copy of the outbox moved to STUDY/SERIES/SOP.dcm below the
// output folder, by one rename (or, across file systems, a copy renamed into place), so that
// an instance is there once, whole, whatever moment the node was killed at.
#pragma once

#include "event_log.h"

#include <string>

namespace node {

class FolderDelivery {
public:
    FolderDelivery(int outbox, int output, int quarantine, EventLog& log)
        : outbox_(outbox), output_(output), quarantine_(quarantine), log_(log) {}

    // Delivers every copy of the outbox; false when one is left to try again.
    bool deliverAll();

private:
    // None when delivered, else why not.
    std::string deliver(const std::string& name);

    int outbox_;
    int output_;
    int quarantine_;
    EventLog& log_;
};

}  // namespace node

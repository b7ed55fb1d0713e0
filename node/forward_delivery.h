// Forwarding: the cleaned copies of the outbox sent by C-STORE to another node, as they are on
// disk, each removed
// from the outbox once that node answered it with success. A copy whose sending a kill cut
// short is sent again: the other node may get it twice, under its one SOP Instance UID.
#pragma once

#include "event_log.h"
#include "node_settings.h"
#include "store_association.h"

#include "clean/unique_fd.h"

#include <string>
#include <vector>

namespace node {

// A copy in the outbox, open, and what it is.
struct OutgoingCopy {
    std::string name;
    lorvane::UniqueFd file;
    InstanceKind kind;
};

class ForwardDelivery {
public:
    // Over tls, unless it is null.
    ForwardDelivery(int outbox, int quarantine, const ForwardTarget& target, std::string aeTitle,
                    DcmTransportLayer* tls, EventLog& log)
        : outbox_(outbox), quarantine_(quarantine), target_(target), aeTitle_(std::move(aeTitle)), tls_(tls),
          log_(log) {}

    // Sends every copy of the outbox, in associations of a bounded number of copies; false
    // when one is left to try again (the other node can't be reached, or broke off).
    bool deliverAll();

private:
    // The next copies of the outbox, in name order; those that can't be read are quarantined.
    std::vector<OutgoingCopy> nextBatch();
    // Sends batch in one association; false when the other node couldn't be reached or
    // broke off (the copies not answered stay in the outbox).
    bool send(const std::vector<OutgoingCopy>& batch);
    std::string targetName() const;

    int outbox_;
    int quarantine_;
    ForwardTarget target_;
    std::string aeTitle_;
    DcmTransportLayer* tls_;
    EventLog& log_;
};

}  // namespace node

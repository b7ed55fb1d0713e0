// Forwarding: the cleaned copies of the outbox sent by C-STORE to another node, as they are on
// disk, each removed from the outbox once that node answered it with success. A copy whose
// sending a kill cut short is sent again: the other node may get it twice, under its one SOP
// Instance UID.
//
// What the other node answers decides, for each copy on its own: success (or a warning)
// delivers it; a transient failure (0xA7xx, no context accepted for it) puts it off, and it is
// tried again after a wait that doubles up to the longest; a permanent one (any other failure
// status, or the association broken while it was sent) puts it off too, and after kTries such
// answers it goes to the quarantine with the other node's reason. A copy that broke an
// association is sent on its own from then on: no copy holds up the others; its next breaks
// count only once the other node took other copies since (a node that breaks every
// association is out of reach, not refusing this copy). While the other
// node can't be reached, all wait.
//
// Several ForwardDelivery send at once, each in its own association: each takes the copies of
// its lane, by their SOP Instance UID, so that copies of one instance go in the order received.
#pragma once

#include "entry_names.h"
#include "event_log.h"
#include "node_settings.h"
#include "quarantine.h"
#include "retry_schedule.h"
#include "store_association.h"

#include "clean/unique_fd.h"

#include <optional>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lorvane::node {

// A copy in the outbox, open, and what it is.
struct OutgoingCopy {
    std::string name;
    ForwardEntry entry;
    lorvane::UniqueFd file;
    InstanceKind kind() const { return {entry.sopClass, entry.transferSyntax}; }
};

class ForwardDelivery {
public:
    inline static constexpr unsigned kTries = 3;

    // Which of settings.forwardAssociations this one is, and the count of copies all of them
    // delivered.
    struct Lane {
        unsigned number;
        std::atomic<std::uint64_t>& delivered;
    };

    // Over tls, unless it is null.
    ForwardDelivery(int outbox, int state, Quarantine& quarantine, const NodeSettings& settings,
                    DcmTransportLayer* tls, EventLog& log, Lane lane);

    // Sends the copies of the outbox that are due, in associations of a bounded number of
    // copies; when the next one put off is due.
    std::optional<SteadyTime> deliverDue();

private:
    // The copies due now, in the order received; those that can't be are quarantined.
    std::vector<OutgoingCopy> nextBatch(SteadyTime now);
    // Sends batch in one association; false when that node couldn't be reached.
    bool send(std::vector<OutgoingCopy>& batch);
    // One copy in an association made; false when the association broke meanwhile.
    bool sendCopy(StoreAssociation& association, const OutgoingCopy& copy);
    // The copy failed with why: put off, or quarantined after kTries permanent failures.
    void failed(const OutgoingCopy& copy, const std::string& why, bool permanent);
    std::string targetName() const;

    int outbox_;
    int state_;
    Quarantine& quarantine_;
    ForwardTarget target_;
    std::string aeTitle_;
    DcmTransportLayer* tls_;
    EventLog& log_;
    unsigned lane_;
    unsigned lanes_;
    std::atomic<std::uint64_t>& delivered_;

    struct Refusals {
        unsigned count = 0;
        bool sentAlone = false;  // it broke an association
        std::uint64_t deliveredAtFirstBreak = 0;
    };

    RetrySchedule peer_;    // the other node's own waits, while it can't be reached
    RetrySchedule copies_;
    std::map<std::string, Refusals> refusals_;
};

}  // namespace lorvane::node

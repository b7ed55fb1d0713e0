// One association a sender opens, from its request to its end: the request held to the
// node's settings, C-ECHO answered, each C-STORE received into the spool and admitted before
// it is answered. Every step logged and audited with the peer.
#pragma once

#include "connection_watch.h"
#include "event_log.h"
#include "intake.h"
#include "node_settings.h"
#include "spool_receive.h"

#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

#include <optional>
#include <string>

namespace lorvane::node {

enum class AssociationRefusal { OverLimit, ApplicationContext, CalledAeTitle, CallingAeTitle, NoContexts };

class ReceivingAssociation {
public:
    // peer: its address; its AE titles are filled in from its request.
    ReceivingAssociation(const NodeSettings& settings, Peer& peer, const ConnectionClock& clock,
                         const IntakeShared& intake, EventLog& log);
    ~ReceivingAssociation();
    ReceivingAssociation(const ReceivingAssociation&) = delete;
    ReceivingAssociation& operator=(const ReceivingAssociation&) = delete;

    // Serves the association that comes on network, whose connection was handed to it;
    // refused as beyond the local limit when overLimit.
    void serve(T_ASC_Network* network, bool overLimit);

private:
    std::optional<AssociationRefusal> refusal(bool overLimit);
    // Answers commands until the association ends; how it ended.
    std::string handleCommands();
    // Bad when the association failed meanwhile.
    OFCondition store(const T_DIMSE_C_StoreRQ& request, T_ASC_PresentationContextID context, DcmDataset& command);
    Admission receive(const T_DIMSE_C_StoreRQ& request, T_ASC_PresentationContextID context,
                      DcmDataset& command, SpoolReceipt& receipt);
    OFCondition answer(const T_DIMSE_C_StoreRQ& request, T_ASC_PresentationContextID context, const Answer& answer);
    std::string endedBecause(const OFCondition& condition) const;

    const NodeSettings& settings_;
    Peer& peer_;
    const ConnectionClock& clock_;
    const IntakeShared& shared_;
    std::optional<Intake> intake_;  // made at the first C-STORE
    EventLog& log_;
    T_ASC_Association* association_ = nullptr;
    unsigned stored_ = 0;
};

}  // namespace lorvane::node

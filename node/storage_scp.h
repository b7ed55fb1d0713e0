// The receiving side: C-ECHO, and C-STORE of the storage SOP classes in every transfer syntax
// the cleaner writes unchanged, each instance streamed to the spool and admitted before the
// answer.
#pragma once

#include "event_log.h"
#include "intake.h"
#include "node_settings.h"

#include <dcmtk/dcmnet/scp.h>

#include <string>

namespace node {

class StorageScp : public DcmSCP {
public:
    // Over tls, unless it is null.
    StorageScp(const NodeSettings& settings, DcmTransportLayer* tls, Intake& intake, EventLog& log, int spool);

    // Handles the association that comes on socket, a connection accepted from peerAddress.
    void serve(int socket, const std::string& peerAddress);

protected:
    OFCondition handleIncomingCommand(T_DIMSE_Message* message, const DcmPresentationContextInfo& context) override;
    void notifyAssociationRequest(const T_ASC_Parameters& params, DcmSCPActionType& action) override;
    OFBool checkCallingAETitleAccepted(const OFString& callingAeTitle) override;
    OFBool checkCallingHostAccepted(const OFString& ignored) override;
    OFBool stopAfterCurrentAssociation() override { return OFTrue; }
    OFCondition negotiateAssociation() override;

private:
    OFCondition store(T_DIMSE_C_StoreRQ& request, T_ASC_PresentationContextID context);
    OFCondition answer(T_ASC_PresentationContextID context, const T_DIMSE_C_StoreRQ& request,
                       const Admission& admission);

    const NodeSettings& settings_;
    Intake& intake_;
    EventLog& log_;
    int spool_;
    std::string peerAddress_;
    std::string callingAeTitle_;
    T_ASC_Parameters* request_ = nullptr;  // the association being negotiated
};

}  // namespace node

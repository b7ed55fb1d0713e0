/*
 * Takes one DICOM association from request to end. serve receives the request, fills in the peer's
 * titles and lets refusal judge it, then rejects it or acknowledges it and hands over to
 * handleCommands, which loops until release, abort or failure. A C-STORE goes through store to
 * receive, which spools the data set and has it admitted, and then to answer, so the sender hears
 * only a known outcome. Whichever way serve returns, it has logged one closing record, Ended or
 * Refused.
 */
#include "receiving_association.h"

#include "spool_receive.h"
#include "uid_text.h"

#include "clean/file_result.h"
#include "texts/node_messages.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unistd.h>
#include <vector>

namespace lorvane::node {
namespace {

// Fewer, larger PDUs from senders that send as large as they may.
constexpr long kMaxReceivePdu = 65536;
constexpr std::size_t kErrorCommentLength = 64;

struct Rejection {
    T_ASC_RejectParameters parameters;
    const char* text;
};

// Only the local limit is rejected as transient, which tells the sender that a later try may
// succeed; the other refusals are permanent, as the same request would fail again under the same
// settings.
Rejection rejectionFor(AssociationRefusal refusal) {
    switch (refusal) {
        case AssociationRefusal::OverLimit:
            return {{ASC_RESULT_REJECTEDTRANSIENT, ASC_SOURCE_SERVICEPROVIDER_PRESENTATION_RELATED,
                     ASC_REASON_SP_PRES_LOCALLIMITEXCEEDED},
                    texts::kAssociationsFull};
        case AssociationRefusal::ApplicationContext:
            return {{ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER, ASC_REASON_SU_APPCONTEXTNAMENOTSUPPORTED},
                    texts::kContextNameNotSupported};
        case AssociationRefusal::CalledAeTitle:
            return {{ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER, ASC_REASON_SU_CALLEDAETITLENOTRECOGNIZED},
                    texts::kCalledAeNotRecognized};
        case AssociationRefusal::CallingAeTitle:
            return {{ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER, ASC_REASON_SU_CALLINGAETITLENOTRECOGNIZED},
                    texts::kCallingAeNotRecognized};
        case AssociationRefusal::NoContexts:
            return {{ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER, ASC_REASON_SU_NOREASON},
                    texts::kNoContextAcceptable};
    }
    return {{ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER, ASC_REASON_SU_NOREASON}, "?"};
}

// Every transfer syntax the cleaner writes as it reads it. Encapsulated ones first, so that
// an instance a sender holds compressed comes unchanged; then the uncompressed ones, explicit
// little endian first and implicit last, as the toolkit's storescp prefers them.
std::vector<const char*> writableTransferSyntaxes() {
    std::vector<const char*> syntaxes;
    // The range follows the order of the toolkit's enumeration. The deflated syntax is skipped
    // here because it heads the second group, and would otherwise be listed twice.
    for (int xfer = EXS_JPEGProcess1; xfer <= EXS_PrivateGE_LEI_WithBigEndianPixelData; ++xfer)
        if (xfer != EXS_DeflatedLittleEndianExplicit)
            syntaxes.push_back(DcmXfer(static_cast<E_TransferSyntax>(xfer)).getXferID());
    for (const E_TransferSyntax xfer : {EXS_DeflatedLittleEndianExplicit, EXS_LittleEndianExplicit,
                                        EXS_BigEndianExplicit, EXS_LittleEndianImplicit})
        syntaxes.push_back(DcmXfer(xfer).getXferID());
    return syntaxes;
}

// Every storage SOP class the toolkit knows, in each writable transfer syntax, and C-ECHO.
OFCondition acceptContexts(T_ASC_Parameters* request) {
    // Built once and shared by later associations; the pointers stay valid, as the UID strings are
    // in the toolkit's static table.
    static std::vector<const char*> syntaxes = writableTransferSyntaxes();
    const char* verification[] = {UID_VerificationSOPClass};
    const char* verificationSyntaxes[] = {UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax};
    OFCondition accepted =
        ASC_acceptContextsWithPreferredTransferSyntaxes(request, verification, 1, verificationSyntaxes, 2);
    if (accepted.good())
        accepted = ASC_acceptContextsWithPreferredTransferSyntaxes(request, dcmAllStorageSOPClassUIDs,
                                                                   numberOfDcmAllStorageSOPClassUIDs, syntaxes.data(),
                                                                   static_cast<int>(syntaxes.size()));
    return accepted;
}

// A UID of the command as sent, its padding left out: one holding a NUL keeps it.
std::string commandUid(DcmDataset& command, const DcmTagKey& tag) {
    const char* value = nullptr;
    Uint32 length = 0;
    if (command.findAndGetString(tag, value, length).bad() || !value) return {};
    // Built from the length rather than up to the first NUL, so that a NUL inside the value
    // survives and the isUid check in receive sees it.
    std::string text(value, length);
    // The explicit length of 2 puts the NUL among the characters stripped. "1.2.3" with a NUL
    // behind it becomes "1.2.3"; a value of padding alone gives npos, and npos + 1 is 0, so all of
    // it goes.
    text.erase(text.find_last_not_of(std::string(" \0", 2)) + 1);
    return text;
}

}  // namespace

ReceivingAssociation::ReceivingAssociation(const NodeSettings& settings, Peer& peer, const ConnectionClock& clock,
                                           const IntakeShared& intake, EventLog& log)
    : settings_(settings), peer_(peer), clock_(clock), shared_(intake), log_(log) {}

// Drops and frees the association for each return of serve, which leaves that to this destructor;
// there is nothing to do when the toolkit made none.
ReceivingAssociation::~ReceivingAssociation() {
    if (!association_) return;
    ASC_dropSCPAssociation(association_);
    ASC_destroyAssociation(&association_);
}

void ReceivingAssociation::serve(T_ASC_Network* network, bool overLimit) {
    const OFCondition received = ASC_receiveAssociation(network, &association_, kMaxReceivePdu, nullptr, nullptr,
                                                        settings_.tls.receive ? OFTrue : OFFalse, DUL_BLOCK, 0);
    const auto titles = clock_.requestTitles();
    // Filled in before a record is logged, so that a refused request is logged with its titles
    // too.
    if (titles) {
        peer_.calledAe = titles->first;
        peer_.callingAe = titles->second;
    }
    Record record(Event::Ended, &peer_);
    // The toolkit takes a connection closed before its request for a request of nothing.
    if (received.bad() || !titles) {
        record.outcome = endedBecause(received);
        log_.record(record);
        return;
    }
    if (const std::optional<AssociationRefusal> refused = refusal(overLimit)) {
        const Rejection rejection = rejectionFor(*refused);
        ASC_rejectAssociation(association_, &rejection.parameters);
        record.event = Event::Refused;
        record.reason = rejection.text;
        log_.record(record);
        return;
    }
    if (ASC_acknowledgeAssociation(association_).bad()) {
        record.outcome = texts::kAcceptanceNotSent;
        log_.record(record);
        return;
    }
    log_.record(Record(Event::Associated, &peer_));
    record.outcome = handleCommands();
    record.reason = texts::instancesReceived(stored_);
    log_.record(record);
}

// The first check that fails decides the reason given. acceptContexts comes last because it writes
// its choices into the association's parameters, which the acknowledgement then sends.
std::optional<AssociationRefusal> ReceivingAssociation::refusal(bool overLimit) {
    if (overLimit) return AssociationRefusal::OverLimit;
    char context[DUL_LEN_TITLE + 64 + 1] = "";
    if (ASC_getApplicationContextName(association_->params, context, sizeof context).bad() ||
        std::string(context) != UID_StandardApplicationContext)
        return AssociationRefusal::ApplicationContext;
    if (peer_.calledAe != withoutSpaces(settings_.aeTitle)) return AssociationRefusal::CalledAeTitle;
    const auto& allowed = settings_.allowedAeTitles;
    // The calling title must be well formed before the list is searched. An empty list admits
    // nobody, since none_of is true on an empty range.
    if (!isAeTitle(peer_.callingAe) ||
        std::none_of(allowed.begin(), allowed.end(), [&](const std::string& title) {
            return withoutSpaces(title) == peer_.callingAe;
        }))
        return AssociationRefusal::CallingAeTitle;
    if (acceptContexts(association_->params).bad() || ASC_countAcceptedPresentationContexts(association_->params) == 0)
        return AssociationRefusal::NoContexts;
    return std::nullopt;
}

std::string ReceivingAssociation::handleCommands() {
    for (;;) {
        T_DIMSE_Message message{};
        T_ASC_PresentationContextID context = 0;
        DcmDataset* commandSet = nullptr;
        const OFCondition received =
            DIMSE_receiveCommand(association_, DIMSE_BLOCKING, 0, &context, &message, nullptr, &commandSet);
        // The toolkit hands over ownership of the command set; this frees it at the end of each
        // pass, on the returns too.
        const std::unique_ptr<DcmDataset> command(commandSet);
        if (received == DUL_PEERREQUESTEDRELEASE) {
            ASC_acknowledgeRelease(association_);
            return texts::kReleased;
        }
        // With a cut reason present, an abort is put down to the cut and falls through to
        // endedBecause, which names it.
        if (received == DUL_PEERABORTEDASSOCIATION && clock_.cutReason().empty()) return texts::kAbortedByPeer;
        // store takes the command set by reference, so a command that came without one is turned
        // into a failure here.
        OFCondition handled = received.good() && !command ? DIMSE_BADMESSAGE : received;
        if (handled.good() && message.CommandField == DIMSE_C_ECHO_RQ) {
            handled = DIMSE_sendEchoResponse(association_, context, &message.msg.CEchoRQ, STATUS_Success, nullptr);
            log_.record(Record(Event::Echoed, &peer_));
        } else if (handled.good() && message.CommandField == DIMSE_C_STORE_RQ) {
            handled = store(message.msg.CStoreRQ, context, *command);
        } else if (handled.good()) {
            // Commands other than C-ECHO and C-STORE get no response; they end the association
            // with an abort.
            handled = DIMSE_BADCOMMANDTYPE;
        }
        if (handled.bad()) {
            ASC_abortAssociation(association_);
            return endedBecause(handled);
        }
    }
}

OFCondition ReceivingAssociation::store(const T_DIMSE_C_StoreRQ& request, T_ASC_PresentationContextID context,
                                        DcmDataset& command) {
    if (request.DataSetType == DIMSE_DATASET_NULL) return DIMSE_BADMESSAGE;
    if (!intake_) intake_.emplace(shared_);
    SpoolReceipt receipt;
    const Admission admission = receive(request, context, command, receipt);
    // The association has failed, so there is no one to answer; handleCommands aborts it and the
    // end is logged in serve.
    if (receipt.received.bad()) return receipt.received;
    Record record(Event::Received, &peer_);
    const lorvane::InstanceIdentity& instance = admission.instance;
    // The identity found at admission is preferred; when it is empty, as after a refusal made
    // earlier, the UIDs of the command stand in.
    record.instance = instance.sopInstanceUid.empty() ? commandUid(command, DCM_AffectedSOPInstanceUID)
                                                      : instance.sopInstanceUid;
    record.sopClass = instance.sopClassUid.empty() ? commandUid(command, DCM_AffectedSOPClassUID) : instance.sopClassUid;
    record.study = instance.studyInstanceUid;
    record.size = receipt.dataSetBytes;
    record.outcome = admission.answer.accepted() ? texts::kAccepted : texts::refusedWith(statusText(admission.answer.status));
    record.reason = admission.answer.reason;
    log_.record(record);
    if (admission.answer.accepted()) ++stored_;
    return answer(request, context, admission.answer);
}

Admission ReceivingAssociation::receive(const T_DIMSE_C_StoreRQ& request, T_ASC_PresentationContextID context,
                                        DcmDataset& command, SpoolReceipt& receipt) {
    const int spool = shared_.folders.spool.get();
    const SpoolEntry entry{newStem(), commandUid(command, DCM_AffectedSOPClassUID),
                           commandUid(command, DCM_AffectedSOPInstanceUID)};
    // What the sender calls its UIDs gets into the file name only if both are UIDs; otherwise the
    // new stem alone names the file.
    const bool named = isUid(entry.sopClass) && isUid(entry.instance);
    const std::string name = named ? nameOf(entry) : entry.stem;
    // Received under the part suffix and renamed when whole, so that the plain name doesn't stand
    // for an unfinished file.
    const std::string part = name + kPartSuffix;
    receipt = receiveIntoSpool(association_, request, context, spool, part);
    // The partial file goes in both cases. store ignores the answer made here if the association
    // failed; after a write error alone it is what the sender gets.
    if (receipt.received.bad() || receipt.writeError != 0) {
        ::unlinkat(spool, part.c_str(), 0);
        const bool full = lorvane::destinationReason(receipt.writeError, lorvane::NotSavedReason::None) ==
                          lorvane::NotSavedReason::NoSpace;
        return {answerFor(full ? Refusal::SpoolFull : Refusal::SpoolNotWritten), {}};
    }
    // The refusal waits until the data set is read, as its bytes would otherwise stand on the
    // association in front of the next command. The instance is passed on only if it is itself a
    // UID.
    if (!named) return {intake_->refuse(part, isUid(entry.instance) ? entry.instance : "", Refusal::CommandNotUid), {}};
    if (::renameat(spool, part.c_str(), spool, name.c_str()) != 0) {
        ::unlinkat(spool, part.c_str(), 0);
        return {answerFor(Refusal::SpoolNotWritten), {}};
    }
    return intake_->admit(entry);
}

OFCondition ReceivingAssociation::answer(const T_DIMSE_C_StoreRQ& request, T_ASC_PresentationContextID context,
                                         const Answer& answer) {
    T_DIMSE_C_StoreRSP response{};
    response.DimseStatus = answer.status;
    DcmDataset detail;
    // A success carries no status detail. Error Comment is an LO element, limited to 64
    // characters, so a reason of 80 loses its last 16.
    if (!answer.accepted())
        detail.putAndInsertString(DCM_ErrorComment, answer.reason.substr(0, kErrorCommentLength).c_str());
    return DIMSE_sendStoreResponse(association_, context, &request, &response, answer.accepted() ? nullptr : &detail);
}

std::string ReceivingAssociation::endedBecause(const OFCondition& condition) const {
    // A cut connection reaches the toolkit as a network error or an abort, so the clock's reason
    // is asked for first. A good condition gets this far only from serve, when the request's
    // titles never came.
    const std::string cut = clock_.cutReason();
    if (!cut.empty()) return texts::cutOff(cut);
    return condition.good() ? texts::kEndedBeforeRequest : texts::abortedBecause(condition.text());
}

}  // namespace lorvane::node

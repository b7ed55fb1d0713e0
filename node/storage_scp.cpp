/*
 * Takes one association at a time on a socket that is already connected, and spools the instances
 * sent over it. serve() hands the socket to the toolkit, which calls back here: first with the
 * request, then for the checks of title and address and for the presentation contexts, and then
 * for each command. store() writes a data set under a temporary name, renames it once it is on
 * disk and answers with what the intake decides. The caller's title and address are kept between
 * these calls for the checks and the log.
 */
#include "storage_scp.h"

#include "instance_uids.h"
#include "state_folders.h"
#include "uid_text.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmnet/dul.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace node {
namespace {

// Every transfer syntax the cleaner writes as it reads it. Encapsulated ones first, so that
// an instance a sender holds compressed comes unchanged; then the uncompressed ones, explicit
// little endian first and implicit last, as the toolkit's storescp prefers them.
std::vector<const char*> writableTransferSyntaxes() {
    // The order is the preference: a context that offers both a JPEG syntax and implicit little
    // endian is accepted with JPEG. The loop relies on the order of the toolkit's enumeration. The
    // deflated syntax lies within its range, so it is passed over there and added once below.
    std::vector<const char*> syntaxes;
    for (int xfer = EXS_JPEGProcess1; xfer <= EXS_PrivateGE_LEI_WithBigEndianPixelData; ++xfer)
        if (xfer != EXS_DeflatedLittleEndianExplicit)
            syntaxes.push_back(DcmXfer(static_cast<E_TransferSyntax>(xfer)).getXferID());
    for (const E_TransferSyntax xfer : {EXS_DeflatedLittleEndianExplicit, EXS_LittleEndianExplicit,
                                        EXS_BigEndianExplicit, EXS_LittleEndianImplicit})
        syntaxes.push_back(DcmXfer(xfer).getXferID());
    return syntaxes;
}

// A place to receive into that no instance has: a data set whose UID can't name a file is
// received there, and dropped.
constexpr char kUnnamedPart[] = "unnamed.part";

// Titles may come padded with spaces: "  NODE " gives "NODE". A title of spaces only gives an
// empty text, as the first erase then removes everything and the second starts at 0.
std::string trimmedAeTitle(const char* title) {
    std::string text = title;
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

// Settings, intake and log are held by reference and must outlive this object; spool is a plain
// descriptor that is not closed here.
StorageScp::StorageScp(const NodeSettings& settings, DcmTransportLayer* tls, Intake& intake, EventLog& log,
                       int spool)
    : settings_(settings), intake_(intake), log_(log), spool_(spool) {
    if (tls) getConfig().setTransportLayer(tls);
    setAETitle(settings.aeTitle.c_str());
    setPort(settings.port);
    setConnectionBlockingMode(DUL_BLOCK);
    // The 60 seconds set next count only in this mode; a blocking read would wait for a silent
    // sender without end.
    setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    setDIMSETimeout(60);
    setACSETimeout(30);
    setMaxReceivePDULength(ASC_DEFAULTMAXPDU);
    // The configuration's contexts are not used (negotiateAssociation() accepts them), but
    // the toolkit wants one.
    OFList<OFString> verification;
    verification.push_back(UID_LittleEndianExplicitTransferSyntax);
    addPresentationContext(UID_VerificationSOPClass, verification);
}

// listen() takes the connection from the toolkit's global handle instead of opening a port, and
// returns after this one association because stopAfterCurrentAssociation() says so. The title is
// cleared first, so that one from an earlier association can't get into this one's log entries.
void StorageScp::serve(int socket, const std::string& peerAddress) {
    peerAddress_ = peerAddress;
    callingAeTitle_.clear();
    dcmExternalSocketHandle.set(socket);
    listen();
    dcmExternalSocketHandle.set(DCMNET_INVALID_SOCKET);
}

void StorageScp::notifyAssociationRequest(const T_ASC_Parameters& params, DcmSCPActionType& action) {
    callingAeTitle_ = trimmedAeTitle(params.DULparams.callingAPTitle);
    // negotiateAssociation() gets no arguments, so the request is kept for it here. The const goes
    // because accepting a context writes the result into these same parameters.
    request_ = const_cast<T_ASC_Parameters*>(&params);
    DcmSCP::notifyAssociationRequest(params, action);
}

// In place of the configuration's profile, which holds no more than 128 contexts: every storage
// SOP class the toolkit knows, in each writable transfer syntax.
OFCondition StorageScp::negotiateAssociation() {
    if (!request_) return ASC_NULLKEY;
    // Built on the first association and shared by the later ones.
    static std::vector<const char*> syntaxes = writableTransferSyntaxes();
    const char* verification[] = {UID_VerificationSOPClass};
    const char* verificationSyntaxes[] = {UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax};
    OFCondition accepted = ASC_acceptContextsWithPreferredTransferSyntaxes(request_, verification, 1,
                                                                           verificationSyntaxes, 2);
    if (accepted.good())
        accepted = ASC_acceptContextsWithPreferredTransferSyntaxes(
            request_, dcmAllStorageSOPClassUIDs, numberOfDcmAllStorageSOPClassUIDs,
            syntaxes.data(), static_cast<int>(syntaxes.size()));
    // The parameters belong to the association and go with it, so the pointer is not kept past the
    // negotiation.
    request_ = nullptr;
    return accepted;
}

// The match is exact, case included, once the padding is off. An empty list of titles refuses
// everyone, whereas an empty list of addresses lets every address in.
OFBool StorageScp::checkCallingAETitleAccepted(const OFString& callingAeTitle) {
    const std::string title = trimmedAeTitle(callingAeTitle.c_str());
    const auto& allowed = settings_.allowedAeTitles;
    const bool accepted = std::find(allowed.begin(), allowed.end(), title) != allowed.end();
    if (!accepted) EventLog::say("refused an association from " + title + " at " + peerAddress_ + ": unknown AE title");
    return accepted;
}

// Compares the address given to serve(), not the one the toolkit passes.
OFBool StorageScp::checkCallingHostAccepted(const OFString& /*ignored*/) {
    const auto& allowed = settings_.allowedAddresses;
    const bool accepted = allowed.empty() || std::find(allowed.begin(), allowed.end(), peerAddress_) != allowed.end();
    if (!accepted) EventLog::say("refused an association from " + peerAddress_ + ": address not allowed");
    return accepted;
}

// Only C-STORE is handled here; the rest, C-ECHO among them, goes to the toolkit's own handler.
OFCondition StorageScp::handleIncomingCommand(T_DIMSE_Message* message, const DcmPresentationContextInfo& context) {
    if (message->CommandField == DIMSE_C_STORE_RQ)
        return store(message->msg.CStoreRQ, context.presentationContextID);
    return DcmSCP::handleIncomingCommand(message, context);
}

// An instance 1.2.3 is received as 1.2.3.part and becomes 1.2.3.dcm only when whole. The UID comes
// from the sender, so isUid() must pass it before it becomes part of a path.
OFCondition StorageScp::store(T_DIMSE_C_StoreRQ& request, T_ASC_PresentationContextID context) {
    const std::string uid = request.AffectedSOPInstanceUID;
    const bool named = isUid(uid);
    const std::string part = named ? uid + ".part" : kUnnamedPart;
    ::unlinkat(spool_, part.c_str(), 0);
    // The data set is read even when its UID is no good: it follows the command on the connection
    // and has to be taken off before an answer and the next command.
    const OFCondition received =
        receiveSTORERequest(request, context, (descriptorPath(spool_) + "/" + part).c_str());
    if (received.bad()) {
        ::unlinkat(spool_, part.c_str(), 0);
        return received;
    }
    if (!named) {
        ::unlinkat(spool_, part.c_str(), 0);
        return answer(context, request, {kStatusCannotUnderstand, "its SOP Instance UID is not a UID"});
    }
    const std::string whole = uid + ".dcm";
    // The order matters: the bytes reach the disk before the name does, so a .dcm file found after
    // a crash is complete. The folder is flushed last because the rename is a change to the
    // folder, not to the file.
    if (!syncFileAt(spool_, part) || ::renameat(spool_, part.c_str(), spool_, whole.c_str()) != 0 ||
        !syncFolder(spool_)) {
        ::unlinkat(spool_, part.c_str(), 0);
        return answer(context, request, {kStatusOutOfResources, "it could not be written to the spool"});
    }
    log_.record({Event::Received, uid, callingAeTitle_ + " at " + peerAddress_, {}});
    // The sender gets its answer only after the intake has decided, so a success status covers the
    // admission too.
    return answer(context, request, intake_.admit(whole));
}

OFCondition StorageScp::answer(T_ASC_PresentationContextID context, const T_DIMSE_C_StoreRQ& request,
                               const Admission& admission) {
    DcmDataset detail;
    // Error Comment holds at most 64 characters, so a longer reason is cut. An accepted instance
    // gets no status detail at all.
    if (!admission.accepted()) detail.putAndInsertString(DCM_ErrorComment, admission.reason.substr(0, 64).c_str());
    return sendSTOREResponse(context, request.MessageID, request.AffectedSOPClassUID, request.AffectedSOPInstanceUID,
                             admission.status, admission.accepted() ? nullptr : &detail);
}

}  // namespace node

/*
 * Sends C-STORE requests whose bytes the caller controls, over an association that DCMTK
 * negotiates. sendRawStores opens the association and runs storeIn for one store after another;
 * storeIn encodes the command with commandBytes, passes command and data set to writePdv as they
 * are, and waits for the response. The two PDVs are written below DCMTK's own store call, so
 * nothing parses or re-encodes the data set on its way out. The first store without an answer ends
 * the loop, and the answers after it keep their defaults.
 */
#include "raw_store.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

#include <vector>

namespace fixtures {
namespace {

// The C-STORE-RQ command set, implicit VR little endian, as its PDV carries it.
std::vector<char> commandBytes(const RawStore& store, std::uint16_t messageId) {
    DcmDataset command;
    command.putAndInsertString(DCM_AffectedSOPClassUID, store.sopClass.c_str());
    command.putAndInsertUint16(DCM_CommandField, 0x0001);
    command.putAndInsertUint16(DCM_MessageID, messageId);
    command.putAndInsertUint16(DCM_Priority, 0);
    // Any value but 0x0101 announces that a data set follows, which storeIn then sends.
    command.putAndInsertUint16(DCM_CommandDataSetType, 0x0000);
    // Passed with its length, not as a C string, so that a NUL inside the UID doesn't end the
    // value.
    command.putAndInsertString(DCM_AffectedSOPInstanceUID, store.sopInstance.data(),
                               static_cast<Uint32>(store.sopInstance.size()));
    // Done after the last insertion, since a group length counts the bytes of the elements behind
    // it.
    command.computeGroupLengthAndPadding(EGL_recalcGL, EPD_noChange, EXS_LittleEndianImplicit);
    std::vector<char> bytes(command.calcElementLength(EXS_LittleEndianImplicit, EET_ExplicitLength) + 64);
    DcmOutputBufferStream stream(bytes.data(), bytes.size());
    // DCMTK keeps the state of a write in the elements themselves, so write has to stand between
    // transferInit and transferEnd.
    command.transferInit();
    command.write(stream, EXS_LittleEndianImplicit, EET_ExplicitLength, nullptr);
    command.transferEnd();
    void* written = nullptr;
    offile_off_t length = 0;
    // Tells how much of the buffer was filled; the bytes are already in place, so cutting off the
    // spare end is enough.
    stream.flushBuffer(written, length);
    bytes.resize(static_cast<std::size_t>(length));
    return bytes;
}

// Sends the whole buffer as a single fragment in presentation context 1, the ID sendRawStores
// proposes. With last false the receiver must go on waiting for the rest of the message.
bool writePdv(T_ASC_Association* association, DUL_DATAPDV type, const char* data, std::size_t size,
              bool last = true) {
    DUL_PDV pdv{};
    pdv.fragmentLength = static_cast<unsigned long>(size);
    pdv.presentationContextID = 1;
    pdv.pdvType = type;
    pdv.lastPDV = last ? OFTrue : OFFalse;
    pdv.data = const_cast<char*>(data);
    DUL_PDVLIST list{};
    list.count = 1;
    list.pdv = &pdv;
    return DUL_WritePDVs(&association->DULassociation, &list).good();
}

// One store in the association made, and its answer.
StoreAnswer storeIn(T_ASC_Association* association, const RawStore& store, std::uint16_t messageId) {
    StoreAnswer answer;
    const std::vector<char> command = commandBytes(store, messageId);
    T_DIMSE_Message response{};
    T_ASC_PresentationContextID context = 0;
    DcmDataset* detail = nullptr;
    // The order is the protocol's: command, data set, response. Each step runs only if the one
    // before succeeded, and any failure, a wait of over 60 seconds or another kind of response
    // leaves the answer unanswered.
    if (writePdv(association, DUL_COMMANDPDV, command.data(), command.size()) &&
        writePdv(association, DUL_DATASETPDV, store.dataSet.data(), store.dataSet.size(), !store.unfinished) &&
        DIMSE_receiveCommand(association, DIMSE_NONBLOCKING, 60, &context, &response, &detail).good() &&
        response.CommandField == DIMSE_C_STORE_RSP) {
        answer.answered = true;
        answer.status = response.msg.CStoreRSP.DimseStatus;
        OFString comment;
        if (detail && detail->findAndGetOFString(DCM_ErrorComment, comment).good()) answer.errorComment = comment.c_str();
    }
    // The caller owns the status detail, so it is deleted whether or not the response was the one
    // wanted; it is still null when none came.
    delete detail;
    return answer;
}

}  // namespace

StoreAnswer sendRawStore(std::uint16_t port, const RawStore& store) { return sendRawStores(port, {store}).front(); }

// stores must hold at least one element, because the first one supplies the titles, the SOP class
// and the transfer syntax for all.
std::vector<StoreAnswer> sendRawStores(std::uint16_t port, const std::vector<RawStore>& stores) {
    std::vector<StoreAnswer> answers(stores.size());
    const RawStore& first = stores.front();
    T_ASC_Network* network = nullptr;
    if (ASC_initializeNetwork(NET_REQUESTOR, 0, 60, &network).bad()) return answers;
    T_ASC_Parameters* parameters = nullptr;
    ASC_createAssociationParameters(&parameters, ASC_DEFAULTMAXPDU);
    ASC_setAPTitles(parameters, first.callingAeTitle.c_str(), first.calledAeTitle.c_str(), nullptr);
    const std::string peer = "127.0.0.1:" + std::to_string(port);
    ASC_setPresentationAddresses(parameters, "localhost", peer.c_str());
    const char* syntaxes[] = {first.transferSyntax.c_str()};
    ASC_addPresentationContext(parameters, 1, first.sopClass.c_str(), syntaxes, 1);
    T_ASC_Association* association = nullptr;
    if (ASC_requestAssociation(network, parameters, &association).good() &&
        ASC_countAcceptedPresentationContexts(parameters) == 1) {
        for (std::size_t i = 0; i < stores.size(); ++i) {
            // Message IDs count from 1: stores[0] goes out as message 1, stores[2] as message 3.
            answers[i] = storeIn(association, stores[i], static_cast<std::uint16_t>(i + 1));
            if (!answers[i].answered) break;
        }
        ASC_releaseAssociation(association);
    }
    // Once an association exists it owns the parameters and frees them with itself; only without
    // one are they freed here.
    if (association) ASC_destroyAssociation(&association);
    else ASC_destroyAssociationParameters(&parameters);
    ASC_dropNetwork(&network);
    return answers;
}

}  // namespace fixtures

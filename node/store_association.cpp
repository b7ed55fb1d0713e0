/*
 * Sends DICOM files to another node over one association, without decoding their data sets. open()
 * connects and proposes a context for each kind, accepts() tells which kinds the peer took, and
 * store() sends a command and the file's bytes and then waits for the response. usable_ ties these
 * together: it is true only while no exchange is under way or broken off, and the destructor reads
 * it to choose between release and abort.
 */
#include "store_association.h"

#include "texts/node_messages.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace lorvane::node {
namespace {

constexpr int kTimeoutSeconds = 60;

// A read may return fewer bytes than asked, so it goes on until size is reached. The end of the
// file before that counts as failure, just like an error. pread leaves the descriptor's own
// position alone.
bool readWhole(int fd, void* buffer, std::size_t size, off_t offset) {
    auto* bytes = static_cast<char*>(buffer);
    for (std::size_t done = 0; done < size;) {
        const ssize_t got = ::pread(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Sends one fragment in a list of its own. last marks the end of the command or of the data set,
// not of the association.
bool writePdv(T_ASC_Association* association, unsigned char context, DUL_DATAPDV type, void* data,
              unsigned long size, bool last) {
    DUL_PDV pdv{};
    pdv.fragmentLength = size;
    pdv.presentationContextID = context;
    pdv.pdvType = type;
    pdv.lastPDV = last ? OFTrue : OFFalse;
    pdv.data = data;
    DUL_PDVLIST list{};
    list.count = 1;
    list.pdv = &pdv;
    return DUL_WritePDVs(&association->DULassociation, &list).good();
}

}  // namespace

// The 12 bytes at 132, after the 128 of the preamble and the 4 of "DICM", are the group length
// element: tag, VR, its own length and a 4-byte value. The value counts the meta information after
// that element, so the data set starts at 132 + 12 + value: a value of 198 gives 342.
std::optional<long long> dataSetOffset(int file) {
    unsigned char head[12];
    if (!readWhole(file, head, sizeof head, 132)) return std::nullopt;
    const unsigned char groupLength[] = {0x02, 0x00, 0x00, 0x00, 'U', 'L', 0x04, 0x00};
    if (std::memcmp(head, groupLength, sizeof groupLength) != 0) return std::nullopt;
    // The value is little endian. The top byte is made unsigned before the shift, as shifting it
    // by 24 as an int could run into the sign bit.
    const std::uint32_t length = head[8] | head[9] << 8 | head[10] << 16 | std::uint32_t(head[11]) << 24;
    return 144 + static_cast<long long>(length);
}

std::unique_ptr<StoreAssociation> StoreAssociation::open(const ForwardTarget& target, const std::string& aeTitle,
                                                         DcmTransportLayer* tls, const std::vector<InstanceKind>& kinds,
                                                         std::string& why) {
    // The constructor is private, so make_unique can't be used. From here on an early return
    // destroys made, which drops the network if it was set up.
    std::unique_ptr<StoreAssociation> made(new StoreAssociation);
    OFCondition condition = ASC_initializeNetwork(NET_REQUESTOR, 0, kTimeoutSeconds, &made->network_);
    T_ASC_Parameters* parameters = nullptr;
    // OFFalse leaves the layer with the caller, who must keep it alive as long as this
    // association.
    if (condition.good() && tls) condition = ASC_setTransportLayer(made->network_, tls, OFFalse);
    if (condition.good()) condition = ASC_createAssociationParameters(&parameters, ASC_DEFAULTMAXPDU);
    if (condition.good() && tls) condition = ASC_setTransportLayerType(parameters, OFTrue);
    if (condition.bad()) {
        why = condition.text();
        return nullptr;
    }
    ASC_setAPTitles(parameters, aeTitle.c_str(), target.calledAeTitle.c_str(), nullptr);
    const std::string peer = target.host + ":" + std::to_string(target.port);
    ASC_setPresentationAddresses(parameters, "localhost", peer.c_str());
    // Context IDs are odd numbers from 1 to 255, which is where the limit of 128 kinds comes from:
    // the last gets 1 + 2 * 127 = 255. Each context offers a single transfer syntax, the one the
    // file is in, because nothing is converted on the way.
    unsigned char context = 1;
    for (const InstanceKind& kind : kinds) {
        const char* syntaxes[] = {kind.transferSyntax.c_str()};
        ASC_addPresentationContext(parameters, context, kind.sopClass.c_str(), syntaxes, 1);
        context += 2;
    }
    condition = ASC_requestAssociation(made->network_, parameters, &made->association_);
    // Once there is an association it owns the parameters, and they are freed with it; without one
    // they must be freed here.
    if (!made->association_) ASC_destroyAssociationParameters(&parameters);
    if (condition.bad()) {
        why = condition.text();
        return nullptr;
    }
    made->usable_ = true;
    return made;
}

// An association whose last exchange was not completed is aborted, since the peer may still be
// waiting for the rest of it. The association goes before the network it runs on.
StoreAssociation::~StoreAssociation() {
    if (association_) {
        if (usable_) ASC_releaseAssociation(association_);
        else ASC_abortAssociation(association_);
        ASC_destroyAssociation(&association_);
    }
    if (network_) ASC_dropNetwork(&network_);
}

bool StoreAssociation::accepts(const InstanceKind& kind) const {
    // 0 is no valid context ID and means that none was accepted. store() expects a kind for which
    // this holds.
    return ASC_findAcceptedPresentationContextID(association_, kind.sopClass.c_str(), kind.transferSyntax.c_str()) != 0;
}

std::optional<StoreAnswer> StoreAssociation::store(int file, const InstanceKind& kind, const std::string& instance,
                                                   std::string& why) {
    const unsigned char context =
        ASC_findAcceptedPresentationContextID(association_, kind.sopClass.c_str(), kind.transferSyntax.c_str());
    // Each early return below leaves this false, so the destructor aborts.
    usable_ = false;  // until the answer came
    const std::uint16_t messageId = nextMessageId_++;
    if (!sendCommand(context, kind, instance, messageId)) {
        why = texts::kRequestNotSent;
        return std::nullopt;
    }
    if (!sendDataSet(context, file, kind, why)) return std::nullopt;
    std::optional<StoreAnswer> answer = receiveAnswer(messageId, instance, why);
    // A response with a failure status is still an answer: the peer refused this instance, but the
    // association can carry the next one.
    usable_ = answer.has_value();
    return answer;
}

std::optional<StoreAnswer> StoreAssociation::receiveAnswer(std::uint16_t messageId, const std::string& instance,
                                                          std::string& why) {
    T_DIMSE_Message response{};
    T_ASC_PresentationContextID answeredOn = 0;
    DcmDataset* detail = nullptr;
    const OFCondition answered =
        DIMSE_receiveCommand(association_, DIMSE_NONBLOCKING, kTimeoutSeconds, &answeredOn, &response, &detail);
    // The caller owns the status detail, so it is taken over before the first return.
    const std::unique_ptr<DcmDataset> details(detail);
    const T_DIMSE_C_StoreRSP& store = response.msg.CStoreRSP;
    if (answered.bad()) {
        why = answered.text();
        return std::nullopt;
    }
    // The command field is tested first because msg is a union, and the store fields mean
    // something only in a C-STORE response. The instance UID is optional there and is compared
    // only when its flag says it was sent.
    if (response.CommandField != DIMSE_C_STORE_RSP || store.MessageIDBeingRespondedTo != messageId ||
        ((store.opts & O_STORE_AFFECTEDSOPINSTANCEUID) && instance != store.AffectedSOPInstanceUID)) {
        why = texts::kNotTheResponse;
        return std::nullopt;
    }
    StoreAnswer answer{store.DimseStatus, {}};
    OFString comment;
    if (details && details->findAndGetOFString(DCM_ErrorComment, comment).good()) answer.errorComment = comment.c_str();
    return answer;
}

bool StoreAssociation::sendCommand(unsigned char context, const InstanceKind& kind, const std::string& instance,
                                   std::uint16_t messageId) {
    DcmDataset command;
    command.putAndInsertString(DCM_AffectedSOPClassUID, kind.sopClass.c_str());
    command.putAndInsertUint16(DCM_CommandField, 0x0001);  // C-STORE-RQ
    command.putAndInsertUint16(DCM_MessageID, messageId);
    command.putAndInsertUint16(DCM_Priority, 0x0000);
    command.putAndInsertUint16(DCM_CommandDataSetType, 0x0000);  // a data set follows
    command.putAndInsertString(DCM_AffectedSOPInstanceUID, instance.c_str());
    // Command sets are encoded in implicit little endian, whatever syntax the context was accepted
    // with.
    command.computeGroupLengthAndPadding(EGL_recalcGL, EPD_noChange, EXS_LittleEndianImplicit);
    std::string bytes(command.calcElementLength(EXS_LittleEndianImplicit, EET_ExplicitLength) + 64, '\0');
    DcmOutputBufferStream stream(bytes.data(), bytes.size());
    command.transferInit();
    const bool encoded = command.write(stream, EXS_LittleEndianImplicit, EET_ExplicitLength, nullptr).good();
    command.transferEnd();
    void* written = nullptr;
    offile_off_t length = 0;
    // Gives the number of bytes really written; that is what goes out, not the whole buffer with
    // its 64 spare bytes.
    stream.flushBuffer(written, length);
    return encoded && writePdv(association_, context, DUL_COMMANDPDV, bytes.data(), static_cast<unsigned long>(length), true);
}

bool StoreAssociation::sendDataSet(unsigned char context, int file, const InstanceKind& kind, std::string& why) {
    struct stat info {};
    const std::optional<long long> start = dataSetOffset(file);
    // A file that ends where its data set should start has nothing to send and is turned down
    // before the first fragment.
    if (!start || ::fstat(file, &info) != 0 || info.st_size <= *start) {
        why = texts::kCopyMetaUnreadable;
        return false;
    }
    // A deflated stream ends where it ends: a byte after it is padding.
    const bool padded = kind.transferSyntax == UID_DeflatedExplicitVRLittleEndianTransferSyntax && (info.st_size - *start) % 2 != 0;
    // A deflated data set of 1001 bytes is sent as 1002.
    const off_t end = info.st_size + (padded ? 1 : 0);
    // An odd limit is rounded down, 16371 to 16370 for instance. With an even total, the last
    // fragment is then even as well.
    const unsigned long room = association_->sendPDVLength & ~1ul;  // even fragments
    auto* buffer = association_->sendPDVBuffer;
    for (off_t offset = *start; offset < end;) {
        const unsigned long size = static_cast<unsigned long>(std::min<off_t>(room, end - offset));
        const bool last = offset + static_cast<off_t>(size) == end;
        // Less than size only in the fragment with the padding. With 1001 deflated bytes and room
        // for 500, the fragments are 500, 500 and 2; the last takes 1 byte from the file and one
        // zero from the fill below.
        const unsigned long fromFile = static_cast<unsigned long>(std::min<off_t>(size, info.st_size - offset));
        // By now part of the data set may have gone out. The failure reaches store() while usable_
        // is false, so the association ends in an abort.
        if (!readWhole(file, buffer, fromFile, offset)) {
            why = texts::kCopyUnreadable;
            return false;
        }
        std::fill(buffer + fromFile, buffer + size, 0);
        if (!writePdv(association_, context, DUL_DATASETPDV, buffer, size, last)) {
            why = texts::kConnectionBrokeOff;
            return false;
        }
        offset += static_cast<off_t>(size);
    }
    return true;
}

}  // namespace lorvane::node

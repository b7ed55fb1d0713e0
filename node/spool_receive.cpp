/*
 * Writes a C-STORE's data set to disk as a DICOM file. receiveIntoSpool creates the file, sends
 * the meta header made by writeMeta through a FileStream, then lets the toolkit push the data set
 * through the same stream. Both end in one FileConsumer, which counts the bytes and holds the
 * error, so a failure to open or write is looked up in one place after the data set has been
 * received.
 */
#include "spool_receive.h"

#include "clean/unique_fd.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcostrma.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lorvane::node {
namespace {

// Writes straight to a file, and remembers the first error.
class FileConsumer : public DcmConsumer {
public:
    explicit FileConsumer(int fd) : fd_(fd) {}
    OFBool good() const override { return error_ == 0; }
    OFCondition status() const override { return good() ? EC_Normal : EC_StreamNotifyClient; }
    OFBool isFlushed() const override { return OFTrue; }
    // A fixed figure, since nothing is buffered here that could fill up; a full disk shows in
    // write instead.
    offile_off_t avail() const override { return 1 << 30; }
    offile_off_t write(const void* bytes, offile_off_t size) override {
        offile_off_t done = 0;
        // The system may take only part of the bytes, so the rest is offered again, and a call
        // interrupted by a signal is repeated. A result of 0 becomes EIO, or the loop might never
        // end.
        while (good() && done < size) {
            const ssize_t put = ::write(fd_, static_cast<const char*>(bytes) + done, static_cast<std::size_t>(size - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) error_ = put < 0 ? errno : EIO;
            else done += put;
        }
        written_ += static_cast<std::uint64_t>(done);
        return done;
    }
    void flush() override {}

    void fail(int error) { error_ = error; }
    int error() const { return error_; }
    std::uint64_t written() const { return written_; }

private:
    // Borrowed: the UniqueFd in receiveIntoSpool closes it.
    int fd_;
    int error_ = 0;
    std::uint64_t written_ = 0;
};

// The constructor of DcmOutputStream is protected, so it takes a derived class to set one on a
// consumer of one's own.
class FileStream : public DcmOutputStream {
public:
    explicit FileStream(FileConsumer& consumer) : DcmOutputStream(&consumer) {}
};

// The file meta information the toolkit's own receivers write: the command's UIDs and the
// context's transfer syntax.
void writeMeta(FileStream& stream, const T_DIMSE_C_StoreRQ& request, const char* transferSyntax,
               const char* callingAeTitle) {
    DcmMetaInfo meta;
    const Uint8 version[] = {0, 1};
    // A placeholder that computeGroupLengthAndPadding replaces once the other elements are in.
    meta.putAndInsertUint32(DCM_FileMetaInformationGroupLength, 0);
    meta.putAndInsertUint8Array(DCM_FileMetaInformationVersion, version, sizeof version);
    meta.putAndInsertString(DCM_MediaStorageSOPClassUID, request.AffectedSOPClassUID);
    meta.putAndInsertString(DCM_MediaStorageSOPInstanceUID, request.AffectedSOPInstanceUID);
    meta.putAndInsertString(DCM_TransferSyntaxUID, transferSyntax);
    meta.putAndInsertString(DCM_ImplementationClassUID, OFFIS_IMPLEMENTATION_CLASS_UID);
    meta.putAndInsertString(DCM_ImplementationVersionName, OFFIS_DTK_IMPLEMENTATION_VERSION_NAME2);
    meta.putAndInsertString(DCM_SourceApplicationEntityTitle, callingAeTitle);
    meta.computeGroupLengthAndPadding(EGL_withGL, EPD_noChange, META_HEADER_DEFAULT_TRANSFERSYNTAX,
                                      EET_UndefinedLength);
    meta.transferInit();
    meta.write(stream, META_HEADER_DEFAULT_TRANSFERSYNTAX, EET_ExplicitLength, nullptr);
    meta.transferEnd();
}

}  // namespace

SpoolReceipt receiveIntoSpool(T_ASC_Association* association, const T_DIMSE_C_StoreRQ& request,
                              T_ASC_PresentationContextID context, int spool, const std::string& name) {
    SpoolReceipt receipt;
    T_ASC_PresentationContext accepted{};
    receipt.received = ASC_findAcceptedPresentationContext(association->params, context, &accepted);
    if (receipt.received.bad()) return receipt;
    // The cleaned copy takes this file's mode less the umask: made as the umask gives, so that
    // outputs are what the umask allows. The spool folder (0700) keeps it private meanwhile.
    const lorvane::UniqueFd file(
        ::openat(spool, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    FileConsumer consumer(file.get());
    // If the file couldn't be opened, the consumer starts out failed: nothing is written, yet the
    // data set is still read off the association.
    if (!file) consumer.fail(errno);
    FileStream stream(consumer);
    writeMeta(stream, request, accepted.acceptedTransferSyntax, association->params->DULparams.callingAPTitle);
    const std::uint64_t metaBytes = consumer.written();
    T_ASC_PresentationContextID dataSetContext = context;
    const OFCondition received =
        DIMSE_receiveDataSetInFile(association, DIMSE_BLOCKING, 0, &dataSetContext, &stream, nullptr, nullptr);
    receipt.writeError = consumer.error();
    // A write that failed made the toolkit read the rest and drop it.
    receipt.received = receipt.writeError != 0 && received == DIMSE_OUTOFRESOURCES ? EC_Normal : received;
    // With a meta header of 300 bytes and 1300 written in all, the data set is 1000 bytes.
    receipt.dataSetBytes = consumer.written() - metaBytes;
    return receipt;
}

}  // namespace lorvane::node

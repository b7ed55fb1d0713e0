#include "file_format_save.h"

#include "file_range_copy.h"

#include <dcmtk/dcmdata/dcistrmf.h>
#include <dcmtk/dcmdata/dcostrmf.h>
#include <dcmtk/dcmdata/dcvrobow.h>
#include <dcmtk/dcmdata/dcwcache.h>

#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lorvane {
namespace {

// Where a value the load left in its source file lies.
struct SourceRange {
    std::string path;
    off_t offset = 0;
};

// Stands in for a value left in its source file: writes the same tag and length as the
// element it replaces, then has the kernel copy the value from the source.
class KernelCopiedValue : public DcmOtherByteOtherWord {
public:
    KernelCopiedValue(const DcmElement& original, SourceRange source, std::FILE* out)
        : DcmOtherByteOtherWord(original.getTag(), original.getLengthField()),
          source_(std::move(source)),
          out_(out) {}

    OFCondition write(DcmOutputStream& stream, const E_TransferSyntax xfer, const E_EncodingType,
                      DcmWriteCache*) override {
        if (getTransferState() == ERW_ready) return EC_Normal;
        Uint32 headerBytes = 0;
        const OFCondition result = writeTagAndLength(stream, xfer, headerBytes);
        if (result.bad()) return result;
        stream.flush();
        if (std::fflush(out_) != 0 || !copyValue()) return EC_InvalidStream;
        setTransferState(ERW_ready);
        return EC_Normal;
    }

private:
    bool copyValue() const {
        const int from = ::open(source_.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (from < 0) return false;
        const bool copied = copyFileRange(from, source_.offset, ::fileno(out_), getLengthField());
        ::close(from);
        return copied;
    }

    SourceRange source_;
    std::FILE* out_;
};

bool isNativeLittleEndian(E_TransferSyntax xfer) {
    return xfer == EXS_LittleEndianExplicit || xfer == EXS_LittleEndianImplicit;
}

// Whether the toolkit writes element as its header and then its bytes as they stand in
// the source: an OB or OW value, or native pixel data, of even length, between two
// files of the same little endian transfer syntax (an explicit VR is written as read).
bool writtenAsRead(const DcmElement& element, E_TransferSyntax xfer) {
    const DcmEVR kind = element.ident();
    if (kind != EVR_OB && kind != EVR_OW && kind != EVR_PixelData) return false;
    if (element.getLengthField() % 2 != 0) return false;
    if (xfer == EXS_LittleEndianImplicit) return true;
    const DcmEVR vr = element.getTag().getEVR();
    return vr == EVR_OB || vr == EVR_OW;
}

// The source range of a value the load left in a file, if element has one.
std::optional<SourceRange> deferredRange(const DcmElement& element) {
    if (element.valueLoaded()) return std::nullopt;
    const DcmInputStreamFactory* factory = element.getInputStream();
    if (!factory || factory->ident() != DFT_DcmInputFileStreamFactory) return std::nullopt;
    const auto& fileFactory = static_cast<const DcmInputFileStreamFactory&>(*factory);
    const char* path = fileFactory.getFilename().getCharPointer();
    if (!path) return std::nullopt;
    return SourceRange{path, fileFactory.getOffset()};
}

void standInForDeferredValues(DcmDataset& dataset, E_TransferSyntax xfer, std::FILE* out) {
    if (!isNativeLittleEndian(xfer) || dataset.getOriginalXfer() != xfer) return;
    std::vector<KernelCopiedValue*> standIns;
    for (unsigned long i = 0; i < dataset.card(); ++i) {
        const DcmElement* element = dataset.getElement(i);
        if (!element || !writtenAsRead(*element, xfer)) continue;
        if (const std::optional<SourceRange> range = deferredRange(*element))
            standIns.push_back(new KernelCopiedValue(*element, *range, out));
    }
    for (KernelCopiedValue* standIn : standIns)
        if (dataset.insert(standIn, OFTrue /*replaceOld*/).bad()) delete standIn;
}

// Opens path for writing, creating it if needed, emptying it only if it has content.
std::FILE* openForWriting(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat status {};
    std::FILE* out = nullptr;
    if (::fstat(fd, &status) == 0 && (status.st_size == 0 || ::ftruncate(fd, 0) == 0))
        out = ::fdopen(fd, "wb");
    if (!out) ::close(fd);
    return out;
}

}  // namespace

bool saveFileFormat(DcmFileFormat& file, E_TransferSyntax xfer, const std::string& path) {
    std::FILE* out = openForWriting(path);
    if (!out) return false;
    standInForDeferredValues(*file.getDataset(), xfer, out);

    DcmWriteCache cache;
    DcmOutputFileStream stream(out);  // closes out
    file.transferInit();
    const OFCondition written = file.write(stream, xfer, EET_UndefinedLength, &cache, EGL_recalcGL,
                                           EPD_noChange, 0, 0, 0, EWM_fileformat);
    file.transferEnd();
    stream.flush();
    return written.good() && std::fflush(out) == 0;
}

}  // namespace lorvane

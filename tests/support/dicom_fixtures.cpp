/*
 * Builds DICOM files for the tests, saves them, and reads files back for checking. makeImage and
 * makeDicomDir return file objects in memory, which save or writeWithTransferSyntaxUid put on
 * disk; writeDeflatedImage composes its file as bytes instead. Items and sequences are made with
 * new and belong to the container they are inserted into, which frees them. A failed check marks
 * the running test as failed, but the helper's caller may still go on.
 */
#include "dicom_fixtures.h"

#include "dicom_layout.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcvrulup.h>

#include <QDir>
#include <QtTest>

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace fixtures {
namespace {

DcmSequenceOfItems* sequenceOf(const DcmTag& tag, DcmItem* item) {
    auto* sequence = new DcmSequenceOfItems(tag);
    sequence->append(item);
    return sequence;
}

DcmItem* makeIconItem() {
    auto* icon = new DcmItem;
    icon->putAndInsertUint16(DCM_Rows, 2);
    icon->putAndInsertUint16(DCM_Columns, 2);
    const Uint8 pixels[4] = {1, 2, 3, 4};
    icon->putAndInsertUint8Array(DCM_PixelData, pixels, 4);
    return icon;
}

// The VR comes with the tag because the standard dictionary has no entry for private elements such
// as (0031,1000) to take it from.
void insertString(DcmItem& item, Uint16 group, Uint16 element, const char* value) {
    QVERIFY(item.putAndInsertString(DcmTag(group, element, EVR_LO), value).good());
}

// The meta information alone, naming transferSyntaxUid, as the toolkit writes it; path is
// written over on the way.
std::string metaInformation(const char* transferSyntaxUid, const std::string& path) {
    DcmFileFormat header;
    DcmMetaInfo& meta = *header.getMetaInfo();
    meta.putAndInsertUint32(DCM_FileMetaInformationGroupLength, 0);  // filled in below
    meta.putAndInsertString(DCM_MediaStorageSOPClassUID, kSopClassUid);
    meta.putAndInsertString(DCM_MediaStorageSOPInstanceUID, kSopInstanceUid);
    meta.putAndInsertString(DCM_TransferSyntaxUID, transferSyntaxUid);
    // EWM_dontUpdateMeta keeps the transfer syntax UID set above; an ordinary save would replace
    // it with that of explicit little endian.
    save(header, path, EXS_LittleEndianExplicit, EWM_dontUpdateMeta);
    std::string bytes = readBytes(path);  // the data set is empty: all of it is the header
    // The group length counts the bytes after its own element, which ends at 144 with its value in
    // bytes 140 to 143. A header of 300 bytes gets 300 - 144 = 156.
    constexpr std::size_t kGroupLengthEnd = 128 + 4 + 12;  // preamble, "DICM", (0002,0000) UL
    const auto groupLength = static_cast<std::uint32_t>(bytes.size() - kGroupLengthEnd);
    bytes.replace(kGroupLengthEnd - 4, 4, reinterpret_cast<const char*>(&groupLength), 4);
    return bytes;
}

// Both offsets are 0, so the record links to no other, and 0xFFFF marks it as in use. The caller
// owns it until it is appended.
DcmItem* makeRecord(const char* type) {
    auto* record = new DcmItem;
    putRecordOffset(*record, DCM_OffsetOfTheNextDirectoryRecord, 0);
    record->putAndInsertUint16(DCM_RecordInUseFlag, 0xFFFF);
    putRecordOffset(*record, DCM_OffsetOfReferencedLowerLevelDirectoryEntity, 0);
    record->putAndInsertString(DCM_DirectoryRecordType, type);
    return record;
}

}  // namespace

void writeWithTransferSyntaxUid(DcmFileFormat& file, E_TransferSyntax xfer, const char* transferSyntaxUid,
                                const std::string& path) {
    save(file, path, xfer);
    // The saved file must be in memory before metaInformation runs, since that writes a bare
    // header over the same path.
    const std::string saved = readBytes(path);
    writeBytes(path, metaInformation(transferSyntaxUid, path) + saved.substr(layoutOf(saved).dataSetOffset));
}

void putRecordOffset(DcmItem& item, const DcmTagKey& tag, Uint32 value) {
    auto* offset = new DcmUnsignedLongOffset(DcmTag(tag));
    offset->putUint32(value);
    // OFTrue replaces an offset that is already there, such as the 0 from makeRecord.
    item.insert(offset, OFTrue);
}

std::unique_ptr<DcmFileFormat> makeDicomDir(const char* patientType) {
    auto file = std::make_unique<DcmFileFormat>();
    file->getMetaInfo()->putAndInsertString(DCM_MediaStorageSOPClassUID, UID_MediaStorageDirectoryStorage);
    file->getMetaInfo()->putAndInsertString(DCM_MediaStorageSOPInstanceUID, kSopInstanceUid);
    DcmDataset& data = *file->getDataset();
    data.putAndInsertString(DCM_FileSetID, "LORVANE");
    putRecordOffset(data, DCM_OffsetOfTheFirstDirectoryRecordOfTheRootDirectoryEntity, 0);
    putRecordOffset(data, DCM_OffsetOfTheLastDirectoryRecordOfTheRootDirectoryEntity, 0);
    data.putAndInsertUint16(DCM_FileSetConsistencyFlag, 0);
    DcmItem* patient = makeRecord(patientType);
    patient->putAndInsertString(DCM_PatientName, "Doe^Jane");
    patient->putAndInsertString(DCM_PatientID, "P1");
    DcmItem* image = makeRecord("IMAGE");
    // The backslash separates values: this file ID has the two components IMAGES and I1.
    image->putAndInsertString(DCM_ReferencedFileID, "IMAGES\\I1");
    auto* references = new DcmSequenceOfItems(DCM_ReferencedImageSequence);
    for (const char* uid : {"1.2.3.4", "1.2.3.5"}) {
        auto* reference = new DcmItem;
        reference->putAndInsertString(DCM_ReferencedSOPInstanceUID, uid);
        references->append(reference);
    }
    image->insert(references);
    auto* records = new DcmSequenceOfItems(DCM_DirectoryRecordSequence);
    records->append(patient);
    records->append(image);
    data.insert(records);
    return file;
}

DcmItem* makeItemWithIcon() {
    auto* item = new DcmItem;
    item->insert(sequenceOf(DCM_IconImageSequence, makeIconItem()));
    return item;
}

std::unique_ptr<DcmFileFormat> makeImage(const char* patientName, Uint16 pixelStep) {
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset& data = *file->getDataset();
    data.putAndInsertString(DCM_SOPClassUID, kSopClassUid);
    data.putAndInsertString(DCM_SOPInstanceUID, kSopInstanceUid);
    data.putAndInsertString(DCM_PatientName, patientName);
    data.putAndInsertUint16(DCM_Rows, 64);
    data.putAndInsertUint16(DCM_Columns, 64);
    std::vector<Uint16> pixels(64 * 64);
    // Values wrap at 65536. With step 7 the last pixel is 4095 * 7 = 28665; with step 17 it would
    // be 69615 - 65536 = 4079.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<Uint16>(i * pixelStep);
    data.putAndInsertUint16Array(DCM_PixelData, pixels.data(), pixels.size());

    // The attributes to be removed start here. The icon has Rows, Columns and Pixel Data of its
    // own, so those tags also occur nested.
    data.insert(sequenceOf(DCM_IconImageSequence, makeIconItem()));
    auto* reference = new DcmItem;
    reference->putAndInsertString(DCM_ReferencedSOPInstanceUID, "1.2.3.4");
    data.insert(sequenceOf(DCM_ReferencedImageSequence, reference));
    // Element 0010 reserves (0031,1000) to (0031,10FF) for the creator it names, so the next two
    // elements belong to it.
    insertString(data, 0x0031, 0x0010, "SCANNER PRIVATE");
    insertString(data, 0x0031, 0x1000, "first");
    insertString(data, 0x0031, 0x1001, "second");
    return file;
}

void encapsulatePixelData(DcmDataset& data, E_TransferSyntax xfer, Uint8 salt) {
    auto* fragments = new DcmPixelSequence(DCM_PixelSequenceTag);
    // The offset table has to be the first item, or the first fragment would be taken for it.
    fragments->insert(new DcmPixelItem(DCM_PixelItemTag));
    for (Uint32 size : {6000u, 100u}) {
        auto* fragment = new DcmPixelItem(DCM_PixelItemTag);
        std::vector<Uint8> bytes(size);
        // Bytes wrap at 256: with salt 0, byte 20 is 260 - 256 = 4. Different salts change every
        // byte. The pattern is no real compressed frame, so it can be copied but not decoded.
        for (Uint32 i = 0; i < size; ++i) bytes[i] = static_cast<Uint8>(i * 13 + salt);
        fragment->putUint8Array(bytes.data(), size);
        fragments->insert(fragment);
    }
    auto* pixels = new DcmPixelData(DCM_PixelData);
    // Stored as the original representation in xfer, the fragments can be saved in that syntax
    // without a codec. The pixel data now owns them.
    pixels->putOriginalRepresentation(xfer, nullptr, fragments);
    data.insert(pixels, OFTrue);
}

void save(DcmFileFormat& file, const std::string& path, E_TransferSyntax xfer,
          E_FileWriteMode mode, E_EncodingType lengths) {
    const OFCondition saved = file.saveFile(path.c_str(), xfer, lengths, EGL_recalcGL,
                                            EPD_noChange, 0, 0, mode);
    QVERIFY2(saved.good(), saved.text());
}

void writeDeflatedImage(const std::string& path, std::uint32_t valueLength) {
    std::string bytes = metaInformation(UID_DeflatedExplicitVRLittleEndianTransferSyntax, path);

    // (7FE0,0010) OB of valueLength zeros, deflated without a zlib header.
    std::string pixelHeader("\xe0\x7f\x10\x00OB\0\0", 8);
    pixelHeader.append(reinterpret_cast<const char*>(&valueLength), 4);
    z_stream stream{};
    QVERIFY(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK);
    const std::string zeros(1 << 20, '\0');
    std::string out(1 << 20, '\0');
    // Compresses one piece and appends the result to bytes. A full output buffer may mean that
    // more is pending, so deflate runs again until it leaves room; by then it has consumed all of
    // in, which may therefore be a temporary.
    const auto feed = [&](const std::string& in, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        stream.avail_in = static_cast<uInt>(in.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            bytes.append(out.data(), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    feed(pixelHeader, Z_NO_FLUSH);
    // The value is never held whole. For 3,000,000 bytes the chunks are 1,048,576 twice and then
    // 902,848, and the last carries Z_FINISH to end the stream.
    for (std::uint32_t left = valueLength; left > 0;) {
        const std::uint32_t chunk = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(zeros.size()));
        feed(zeros.substr(0, chunk), left == chunk ? Z_FINISH : Z_NO_FLUSH);
        left -= chunk;
    }
    deflateEnd(&stream);
    writeBytes(path, bytes);
}

std::unique_ptr<DcmFileFormat> load(const std::string& path) {
    auto file = std::make_unique<DcmFileFormat>();
    const OFCondition loaded = file->loadFile(path.c_str());
    // qFail records the failure without leaving the function, so the caller still gets an object,
    // never null.
    if (loaded.bad()) QTest::qFail(loaded.text(), __FILE__, __LINE__);
    return file;
}

bool hasTopLevel(DcmItem& item, const DcmTagKey& tag) {
    // OFFalse keeps the search out of sequences, where an icon's Pixel Data would otherwise count
    // as a match.
    return item.tagExists(tag, OFFalse);
}

std::string metaString(DcmFileFormat& file, const DcmTagKey& tag) {
    OFString value;
    file.getMetaInfo()->findAndGetOFString(tag, value);
    return value.c_str();
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;  // in one copy: byte by byte is slow in sanitized builds
    bytes << in.rdbuf();
    return bytes.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
    // The stream is a temporary that closes when this statement ends, so the bytes can be read
    // back straight after the call.
    std::ofstream(path, std::ios::binary) << bytes;
}

int leftoverTempFiles(const std::string& folder) {
    // QDir::Hidden is needed because the names begin with a dot. Subfolders are not searched: a
    // staging folder counts as one, whatever it holds.
    return static_cast<int>(QDir(QString::fromLocal8Bit(folder.c_str()))
                                .entryList({".lorvane-*"}, QDir::AllEntries | QDir::Hidden | QDir::System)
                                .size());
}

}  // namespace fixtures

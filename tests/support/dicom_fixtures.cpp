#include "dicom_fixtures.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <QDir>
#include <QtTest>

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

void insertString(DcmItem& item, Uint16 group, Uint16 element, const char* value) {
    QVERIFY(item.putAndInsertString(DcmTag(group, element, EVR_LO), value).good());
}

}  // namespace

DcmItem* makeItemWithIcon() {
    auto* item = new DcmItem;
    item->insert(sequenceOf(DCM_IconImageSequence, makeIconItem()));
    return item;
}

std::unique_ptr<DcmFileFormat> makeImage() {
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset& data = *file->getDataset();
    data.putAndInsertString(DCM_SOPClassUID, kSopClassUid);
    data.putAndInsertString(DCM_SOPInstanceUID, kSopInstanceUid);
    data.putAndInsertString(DCM_PatientName, "Doe^Jane");
    data.putAndInsertUint16(DCM_Rows, 64);
    data.putAndInsertUint16(DCM_Columns, 64);
    std::vector<Uint16> pixels(64 * 64);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<Uint16>(i * 7);
    data.putAndInsertUint16Array(DCM_PixelData, pixels.data(), pixels.size());

    data.insert(sequenceOf(DCM_IconImageSequence, makeIconItem()));
    auto* reference = new DcmItem;
    reference->putAndInsertString(DCM_ReferencedSOPInstanceUID, "1.2.3.4");
    data.insert(sequenceOf(DCM_ReferencedImageSequence, reference));
    insertString(data, 0x0031, 0x0010, "SCANNER PRIVATE");
    insertString(data, 0x0031, 0x1000, "first");
    insertString(data, 0x0031, 0x1001, "second");
    return file;
}

void save(DcmFileFormat& file, const std::string& path, E_TransferSyntax xfer,
          E_FileWriteMode mode, E_EncodingType lengths) {
    const OFCondition saved = file.saveFile(path.c_str(), xfer, lengths, EGL_recalcGL,
                                            EPD_noChange, 0, 0, mode);
    QVERIFY2(saved.good(), saved.text());
}

std::unique_ptr<DcmFileFormat> load(const std::string& path) {
    auto file = std::make_unique<DcmFileFormat>();
    const OFCondition loaded = file->loadFile(path.c_str());
    if (loaded.bad()) QTest::qFail(loaded.text(), __FILE__, __LINE__);
    return file;
}

bool hasTopLevel(DcmItem& item, const DcmTagKey& tag) {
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
    std::ofstream(path, std::ios::binary) << bytes;
}

int leftoverTempFiles(const std::string& folder) {
    return static_cast<int>(QDir(QString::fromLocal8Bit(folder.c_str()))
                                .entryList({".lorvane-*"}, QDir::Files | QDir::Hidden)
                                .size());
}

}  // namespace fixtures

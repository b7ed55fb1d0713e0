// A file loaded through its open descriptor is what the toolkit's own load by name gives:
// the same condition, the same data set, long values read later from the same file.
#include "worker/copy_verification.h"
#include "worker/descriptor_stream.h"
#include "support/dicom_fixtures.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <fcntl.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <unistd.h>
#include <vector>

Q_DECLARE_METATYPE(E_TransferSyntax)
Q_DECLARE_METATYPE(E_EncodingType)
Q_DECLARE_METATYPE(E_FileWriteMode)
Q_DECLARE_METATYPE(E_FileReadMode)

namespace {

constexpr Uint32 kValuesInFile = 4096;  // the long values and fragments (6000 bytes) stay in the file
constexpr Uint32 kAllInMemory = 0xFFFFFFFF;
constexpr std::size_t kDocumentBytes = 40000;  // longer than what is read at once

// The image fixture with a sequence of two items, the second holding an icon of its own, and
// a document of kDocumentBytes.
std::unique_ptr<DcmFileFormat> makeSource(E_TransferSyntax xfer) {
    auto file = fixtures::makeImage();
    std::vector<Uint8> document(kDocumentBytes);
    for (std::size_t i = 0; i < document.size(); ++i) document[i] = static_cast<Uint8>(i * 31 + i / 251);
    file->getDataset()->putAndInsertUint8Array(DCM_EncapsulatedDocument, document.data(), document.size());
    auto* sources = new DcmSequenceOfItems(DCM_SourceImageSequence);
    sources->append(new DcmItem);
    sources->append(fixtures::makeItemWithIcon());
    file->getDataset()->insert(sources);
    if (DcmXfer(xfer).isEncapsulated()) fixtures::encapsulatePixelData(*file->getDataset(), xfer);
    return file;
}

}  // namespace

class DescriptorLoadTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::string path(const char* name) const { return dir_.filePath(name).toStdString(); }

private slots:
    void loadsWhatTheLoadByNameLoads_data() {
        QTest::addColumn<E_TransferSyntax>("xfer");
        QTest::addColumn<E_EncodingType>("lengths");
        QTest::addColumn<E_FileWriteMode>("written");
        QTest::addColumn<E_FileReadMode>("readMode");
        QTest::addColumn<Uint32>("maxReadLength");
        QTest::addColumn<int>("cutTo");  // bytes kept of the file; -1 for all
        const E_TransferSyntax le = EXS_LittleEndianExplicit;
        const E_EncodingType defined = EET_ExplicitLength;
        QTest::newRow("long values in the file") << le << defined << EWM_fileformat << ERM_fileOnly << kValuesInFile << -1;
        QTest::newRow("every value in memory") << le << defined << EWM_fileformat << ERM_fileOnly << kAllInMemory << -1;
        QTest::newRow("undefined lengths") << le << EET_UndefinedLength << EWM_fileformat << ERM_fileOnly
                                           << kValuesInFile << -1;
        QTest::newRow("implicit VR") << EXS_LittleEndianImplicit << defined << EWM_fileformat << ERM_fileOnly
                                     << kValuesInFile << -1;
        QTest::newRow("big endian") << EXS_BigEndianExplicit << defined << EWM_fileformat << ERM_fileOnly
                                    << kValuesInFile << -1;
        QTest::newRow("deflated, values read now") << EXS_DeflatedLittleEndianExplicit << defined << EWM_fileformat
                                                   << ERM_fileOnly << kValuesInFile << -1;
        QTest::newRow("fragments in the file") << EXS_JPEGProcess1 << EET_UndefinedLength << EWM_fileformat
                                               << ERM_fileOnly << kValuesInFile << -1;
        // Looking for the meta information and going back to read a data set.
        QTest::newRow("bare data set") << le << defined << EWM_dataset << ERM_autoDetect << kValuesInFile << -1;
        QTest::newRow("bare data set, meta information required")
            << le << defined << EWM_dataset << ERM_fileOnly << kValuesInFile << -1;
        QTest::newRow("cut inside the pixel data") << le << defined << EWM_fileformat << ERM_fileOnly << kValuesInFile
                                                   << 5000;
        QTest::newRow("cut inside a sequence") << le << defined << EWM_fileformat << ERM_fileOnly << kValuesInFile
                                               << 600;
        QTest::newRow("cut inside the preamble") << le << defined << EWM_fileformat << ERM_fileOnly << kValuesInFile
                                                 << 100;
    }
    void loadsWhatTheLoadByNameLoads() {
        QFETCH(E_TransferSyntax, xfer);
        QFETCH(E_EncodingType, lengths);
        QFETCH(E_FileWriteMode, written);
        QFETCH(E_FileReadMode, readMode);
        QFETCH(Uint32, maxReadLength);
        QFETCH(int, cutTo);
        const std::string file = path("file.ima");
        fixtures::save(*makeSource(xfer), file, xfer, written, lengths);
        if (cutTo >= 0) fixtures::writeBytes(file, fixtures::readBytes(file).substr(0, static_cast<std::size_t>(cutTo)));

        DcmFileFormat byName, byDescriptor;
        const OFCondition nameLoad = byName.loadFile(file.c_str(), EXS_Unknown, EGL_noChange, maxReadLength, readMode);
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        const OFCondition descriptorLoad = lorvane::loadFromDescriptor(byDescriptor, fd, maxReadLength, readMode);
        QCOMPARE(QString(descriptorLoad.text()), QString(nameLoad.text()));
        QCOMPARE(::lseek(fd, 0, SEEK_CUR), off_t{0});
        DcmDataset& expected = *byName.getDataset();
        DcmDataset& got = *byDescriptor.getDataset();
        QCOMPARE(got.getOriginalXfer(), expected.getOriginalXfer());
        QCOMPARE(got.card(), expected.card());
        QCOMPARE(byDescriptor.getMetaInfo()->card(), byName.getMetaInfo()->card());
        // Values left in the files are read from each now, while fd is still open.
        if (nameLoad.good()) QVERIFY(!lorvane::firstDifference(expected, got, {}));
        ::close(fd);
    }

    void aFileThatCantBeReadIsNotLoaded() {
        DcmFileFormat file;
        const int folder = ::open(dir_.path().toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(folder >= 0);
        QVERIFY(lorvane::loadFromDescriptor(file, folder, kValuesInFile, ERM_fileOnly).bad());
        ::close(folder);
        QVERIFY(lorvane::loadFromDescriptor(file, -1, kValuesInFile, ERM_fileOnly).bad());
    }

    // The toolkit throws on such a record type: the load fails in the exception's words.
    void aThrowInTheReadIsTheLoadsFailure() {
        const std::string file = path("overlong.ima");
        fixtures::save(*fixtures::makeDicomDir(fixtures::kRecordTypeTheToolkitThrowsOn), file, EXS_LittleEndianExplicit);
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        DcmFileFormat loaded;
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();  // the toolkit leaks what it was building when it threw
#endif
        const OFCondition result = lorvane::loadFromDescriptor(loaded, fd, kValuesInFile, ERM_fileOnly);
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
        ::close(fd);
        QVERIFY(result.bad());
        QVERIFY(std::strlen(result.text()) > 0);
    }
};

QTEST_GUILESS_MAIN(DescriptorLoadTest)
#include "test_descriptor_load.moc"

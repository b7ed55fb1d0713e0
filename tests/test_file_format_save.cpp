// Saving a loaded file: the toolkit's bytes, whatever route the long values take.
#include "clean/file_format_save.h"
#include "support/dicom_fixtures.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using lorvane::saveFileFormat;
// QFETCH and addColumn carry values through QVariant, so the enum has to be a declared metatype.
Q_DECLARE_METATYPE(E_TransferSyntax)

namespace {

// loadFile leaves a value longer than this in the source and reads it when needed. The 20000 bytes
// added below exceed the limit, so a save has to fetch them from in.ima.
constexpr Uint32 kMaxReadLength = 4096;

// A private OB value longer than the load reads, placed before the pixel data.
void addLongPrivateValue(DcmDataset& data) {
    data.putAndInsertString(DcmTag(0x0029, 0x0010, EVR_LO), "LORVANE TEST");
    std::vector<Uint8> bytes(20000);
    // Varied bytes make a value left empty, zeroed or shifted by a few bytes show in the
    // comparison. Index 37 gives 259, stored as 3.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<Uint8>(i * 7);
    data.putAndInsertUint8Array(DcmTag(0x0029, 0x1010, EVR_OB), bytes.data(), bytes.size());
}

std::unique_ptr<DcmFileFormat> loadDeferring(const std::string& path) {
    auto file = std::make_unique<DcmFileFormat>();
    // Null means the load failed. Otherwise the object still needs the file at path for its long
    // values, so that file must stay unchanged until the save is done.
    if (file->loadFile(path.c_str(), EXS_Unknown, EGL_noChange, kMaxReadLength).bad()) return {};
    return file;
}

}  // namespace

class FileFormatSaveTest : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> dir_;
    std::string path(const char* name) { return dir_->filePath(name).toStdString(); }

    // A failed QVERIFY returns from this helper only. The caller then finds no in.ima in its fresh
    // folder and stops at its own null check.
    void saveSource(E_TransferSyntax xfer, bool longPrivateValue, E_GrpLenEncoding groupLengths) {
        auto image = fixtures::makeImage();
        if (longPrivateValue) addLongPrivateValue(*image->getDataset());
        QVERIFY(image->saveFile(path("in.ima").c_str(), xfer, EET_ExplicitLength, groupLengths).good());
    }

private slots:
    void init() { dir_.emplace(); }

    void writesWhatSaveFileWrites_data() {
        QTest::addColumn<E_TransferSyntax>("xfer");
        QTest::addColumn<bool>("longPrivateValue");
        QTest::addColumn<bool>("groupLengths");
        QTest::addColumn<bool>("staleOutput");
        QTest::newRow("explicit LE") << EXS_LittleEndianExplicit << false << false << false;
        QTest::newRow("implicit LE, two long values") << EXS_LittleEndianImplicit << true << false << false;
        QTest::newRow("explicit LE, group lengths") << EXS_LittleEndianExplicit << true << true << false;
        QTest::newRow("over a longer file") << EXS_LittleEndianExplicit << true << false << true;
        QTest::newRow("explicit big endian") << EXS_BigEndianExplicit << true << false << false;
        QTest::newRow("deflated") << EXS_DeflatedLittleEndianExplicit << true << false << false;
    }
    void writesWhatSaveFileWrites() {
        QFETCH(E_TransferSyntax, xfer);
        QFETCH(bool, longPrivateValue);
        QFETCH(bool, groupLengths);
        QFETCH(bool, staleOutput);
        saveSource(xfer, longPrivateValue, groupLengths ? EGL_withGL : EGL_withoutGL);

        auto reference = loadDeferring(path("in.ima"));
        QVERIFY(reference);
        QVERIFY(reference->saveFile(path("reference.ima").c_str(), xfer, EET_UndefinedLength, EGL_recalcGL,
                                    EPD_noChange, 0, 0, EWM_fileformat).good());

        // At 1 MiB the old file is longer than the new one, so bytes left behind its end would
        // break the comparison.
        if (staleOutput) fixtures::writeBytes(path("out.ima"), std::string(1 << 20, 'x'));
        // A second load, so that nothing the reference save did to its object can influence this
        // one.
        auto file = loadDeferring(path("in.ima"));
        QVERIFY(file);
        QVERIFY(saveFileFormat(*file, xfer, path("out.ima")));
        QVERIFY(fixtures::readBytes(path("out.ima")) == fixtures::readBytes(path("reference.ima")));
    }

    // The toolkit would write an empty value here and call the save good.
    void failsWhenADeferredValueIsNoLongerInTheSource() {
        saveSource(EXS_LittleEndianExplicit, false, EGL_withoutGL);
        auto file = loadDeferring(path("in.ima"));
        QVERIFY(file);
        const std::string bytes = fixtures::readBytes(path("in.ima"));
        // The cut comes after the load, which has already accepted the file. Only the fetch of the
        // deferred pixel data at the save can notice the 100 missing bytes.
        QCOMPARE(::truncate(path("in.ima").c_str(), static_cast<off_t>(bytes.size() - 100)), 0);
        QVERIFY(!saveFileFormat(*file, EXS_LittleEndianExplicit, path("out.ima")));
    }
};

QTEST_GUILESS_MAIN(FileFormatSaveTest)
#include "test_file_format_save.moc"

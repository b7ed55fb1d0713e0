// Real files, and made ones with faults real files showed, held to the toolkit's own verdict:
// refused as not whole exactly when the toolkit's reading (dcmdump) reports an error; saved,
// as the bare toolkit writes it, whenever the toolkit reads it whole and writes a copy it
// reads back; otherwise not saved for the step that failed, in the toolkit's words.
#include "clean/image_cleaner.h"
#include "res/messages.h"
#include "support/clean_file.h"
#include "support/dicom_fixtures.h"
#include "support/dicom_layout.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using lorvane::FileResult;
using lorvane::NotSavedReason;

namespace {

// What the toolkit makes of a file, with the worker's calls and no checks of ours.
struct ToolkitVerdict {
    bool readsWhole = false;      // dcmdump reads it without an error
    OFCondition saved;            // the bare path's save
    bool copyReadsWhole = false;  // dcmdump reads the bare path's copy without an error
    bool canWrite = false;        // a transfer syntax the cleaner writes
};

bool dcmdumpReads(const std::string& path) {
    QProcess dcmdump;
    dcmdump.setStandardOutputFile(QProcess::nullDevice());
    dcmdump.setStandardErrorFile(QProcess::nullDevice());
    dcmdump.start("dcmdump", {"-E", QString::fromStdString(path)});
    return dcmdump.waitForFinished(-1) && dcmdump.exitStatus() == QProcess::NormalExit && dcmdump.exitCode() == 0;
}

// bench/bare_clean.cpp's calls: load, remove the five attributes, save in the syntax read.
ToolkitVerdict judge(const std::string& source, const std::string& copy) {
    ToolkitVerdict verdict;
    verdict.readsWhole = dcmdumpReads(source);
    DcmFileFormat file;
    if (file.loadFile(source.c_str(), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect).bad()) return verdict;
    DcmDataset& data = *file.getDataset();
    for (const DcmTagKey& tag : {DCM_IconImageSequence, DCM_ReferencedImageSequence, DcmTagKey(0x0031, 0x0010),
                                 DcmTagKey(0x0031, 0x1000), DcmTagKey(0x0031, 0x1001)})
        data.findAndDeleteElement(tag, OFFalse, OFFalse);
    const E_TransferSyntax xfer = data.getOriginalXfer();
    verdict.canWrite = xfer != EXS_Unknown && xfer != EXS_BigEndianImplicit;
    verdict.saved = file.saveFile(copy.c_str(), xfer, EET_UndefinedLength, EGL_recalcGL, EPD_noChange, 0, 0,
                                  EWM_fileformat);
    verdict.copyReadsWhole = verdict.saved.good() && dcmdumpReads(copy);
    return verdict;
}

bool refusedAsNotWhole(const FileResult& result) {
    const auto reasons = {NotSavedReason::NotDicom, NotSavedReason::EndsEarly, NotSavedReason::LengthMismatch,
                          NotSavedReason::Damaged};
    return std::find(reasons.begin(), reasons.end(), result.reason) != reasons.end();
}

std::string withLength(std::string bytes, const fixtures::ElementHeader& header, std::uint32_t length) {
    fixtures::setLength(bytes, header, length);
    return bytes;
}

// The first header in bytes that matches.
template <typename Match>
fixtures::ElementHeader headerWhere(const std::string& bytes, Match match) {
    const auto headers = fixtures::layoutOf(bytes).headers;
    const auto found = std::find_if(headers.begin(), headers.end(), match);
    if (found == headers.end()) QTest::qFail("no such header in the fixture", __FILE__, __LINE__);
    return found == headers.end() ? fixtures::ElementHeader{} : *found;
}

}  // namespace

Q_DECLARE_METATYPE(std::string)

class RealFilesTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    lorvane::CleaningWorker worker_;

    std::string path(const char* name) const { return dir_.filePath(name).toStdString(); }

    // Cleans source into out.ima and holds the result to the toolkit's verdict.
    void checkAgainstTheToolkit(const std::string& source, FileResult& result) {
        const ToolkitVerdict toolkit = judge(source, path("bare.ima"));
        lorvane::Staging staging;
        result = fixtures::cleanFile(worker_, staging, source, path("out.ima"));
        const std::string reason = res::notSavedReason(result);
        const char* why = reason.c_str();

        QVERIFY2(refusedAsNotWhole(result) == !toolkit.readsWhole, why);
        if (toolkit.readsWhole && toolkit.copyReadsWhole) QVERIFY2(result.saved(), why);
        if (result.saved()) {
            QVERIFY2(toolkit.copyReadsWhole, "saved, but the toolkit can't read the copy");
            QVERIFY(fixtures::readBytes(path("out.ima")) == fixtures::readBytes(path("bare.ima")));
        } else if (toolkit.readsWhole && !toolkit.canWrite) {
            QCOMPARE(result.reason, NotSavedReason::UnwritableTransferSyntax);
        } else if (toolkit.readsWhole && toolkit.saved.bad()) {
            QCOMPARE(result.reason, NotSavedReason::ToolkitCantWrite);
            QCOMPARE(result.detail, std::string(toolkit.saved.text()));
        } else if (toolkit.readsWhole) {
            QCOMPARE(result.reason, NotSavedReason::CopyUnreadable);
        }
    }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void realFiles_data() {
        QTest::addColumn<QString>("file");
        QDirIterator files(LORVANE_REAL_FILES, {"*.dcm"}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            QTest::newRow(qPrintable(QDir(LORVANE_REAL_FILES).relativeFilePath(file))) << file;
        }
    }
    void realFiles() {
        QFETCH(QString, file);
        FileResult result;
        checkAgainstTheToolkit(file.toStdString(), result);
    }

    void madeFaults_data() {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<QString>("reason");  // as the user reads it; "saved" when saved

        auto dicomDir = fixtures::makeDicomDir();
        fixtures::save(*dicomDir, path("dicomdir.ima"), EXS_LittleEndianExplicit);
        const std::string dir = fixtures::readBytes(path("dicomdir.ima"));
        QTest::newRow("DICOMDIR of explicit lengths") << dir << "saved";
        // A record's elements may run past its length, a sequence's items past its: the
        // toolkit reads both on to the element's or item's end.
        const auto record = headerWhere(dir, [](const auto& header) {
            return header.depth == 1 && header.group == 0xFFFE && header.element == 0xE000;
        });
        QTest::newRow("DICOMDIR, a record read past its length")
            << withLength(dir, record, record.length - 2) << "saved";
        const auto references = headerWhere(dir, [](const auto& header) {
            return header.group == 0x0008 && header.element == 0x1140;
        });
        QTest::newRow("DICOMDIR, a sequence read past its length")
            << withLength(dir, references, references.length - 2) << "saved";

        auto image = fixtures::makeImage();
        fixtures::encapsulatePixelData(*image->getDataset(), EXS_JPEG2000LosslessOnly);
        fixtures::writeWithTransferSyntaxUid(*image, EXS_JPEG2000LosslessOnly, "1.2.840.10008.1.2.4.201",
                                             path("unknown-syntax.ima"));
        QTest::newRow("a transfer syntax the toolkit doesn't know")
            << fixtures::readBytes(path("unknown-syntax.ima"))
            << "the DICOM toolkit can't write it: Pixel representation not found";

        // One byte turns the meta element (0002,0010) into (2002,0010): the toolkit reads the
        // file, and writes a copy that it can't read.
        image = fixtures::makeImage();
        fixtures::save(*image, path("implicit.ima"), EXS_LittleEndianImplicit);
        std::string mutant = fixtures::readBytes(path("implicit.ima"));
        const auto syntax = headerWhere(mutant, [](const auto& header) {
            return header.group == 0x0002 && header.element == 0x0010;
        });
        mutant[syntax.offset + 1] = '\x20';
        QTest::newRow("implicit VR, (0002,0010) turned into (2002,0010)")
            << mutant << "the copy doesn't read back whole: I/O suspension or premature end of stream";
    }
    void madeFaults() {
        QFETCH(std::string, bytes);
        QFETCH(QString, reason);
        fixtures::writeBytes(path("made.ima"), bytes);
        for (int run = 0; run < 2; ++run) {  // the same in every run
            FileResult result;
            checkAgainstTheToolkit(path("made.ima"), result);
            if (QTest::currentTestFailed()) return;
            QCOMPARE(QString::fromStdString(result.saved() ? "saved" : res::notSavedReason(result)), reason);
        }
    }
};

QTEST_GUILESS_MAIN(RealFilesTest)
#include "test_real_files.moc"

// Real files, and made ones with faults real files showed, held to the toolkit's own verdict:
// refused as not whole exactly when the toolkit's reading (dcmdump) reports an error; saved,
// as the bare toolkit writes it, whenever the toolkit reads it whole and writes a copy it
// reads back; otherwise not saved for the step that failed, in the toolkit's words. A
// DICOMDIR's copy differs from the bare toolkit's in its record offsets alone, which an
// independent reader (pydicom) follows to the same records as in its source.
#include "clean/image_cleaner.h"
#include "texts/messages.h"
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

bool isRecordOffset(const fixtures::ElementHeader& header) {
    const auto offsets = {0x1200, 0x1202, 0x1400, 0x1420, 0x1504};
    return header.group == 0x0004 && std::find(offsets.begin(), offsets.end(), header.element) != offsets.end();
}

// The bytes of a file with the values of a DICOMDIR's record offsets zeroed.
std::string withoutRecordOffsets(std::string bytes) {
    for (const auto& header : fixtures::layoutOf(bytes).headers)
        if (isRecordOffset(header) && header.length == 4)
            bytes.replace(header.lengthOffset + static_cast<std::size_t>(header.lengthSize), 4, 4, '\0');
    return bytes;
}

// The records of a DICOMDIR as pydicom lists them, following their offsets; its error when it can't.
QString recordsListed(const std::string& dicomDir) {
    QProcess python;
    python.start("/usr/bin/python3", {LORVANE_LIST_DICOMDIR, QString::fromStdString(dicomDir)});
    python.waitForFinished(-1);
    const QString out = python.readAllStandardOutput();
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return "failed: " + python.readAllStandardError();
    return out;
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
        const std::string reason = lorvane::texts::notSavedReason(result);
        const char* why = reason.c_str();

        QVERIFY2(refusedAsNotWhole(result) == !toolkit.readsWhole, why);
        if (toolkit.readsWhole && toolkit.copyReadsWhole) QVERIFY2(result.saved(), why);
        if (result.saved()) {
            QVERIFY2(toolkit.copyReadsWhole, "saved, but the toolkit can't read the copy");
            QVERIFY(withoutRecordOffsets(fixtures::readBytes(path("out.ima"))) ==
                    withoutRecordOffsets(fixtures::readBytes(path("bare.ima"))));
        } else if (toolkit.readsWhole && !toolkit.canWrite) {
            QCOMPARE(result.reason, NotSavedReason::UnwritableTransferSyntax);
        } else if (toolkit.readsWhole && toolkit.saved.bad()) {
            QCOMPARE(result.reason, NotSavedReason::ToolkitCantWrite);
            QCOMPARE(result.detail, std::string(toolkit.saved.text()));
        } else if (toolkit.readsWhole) {
            QCOMPARE(result.reason, NotSavedReason::CopyUnreadable);
        }
    }

    // A DICOMDIR that the toolkit's own writer (dcmmkdir) makes of the real files, in a
    // file set of their copies, with its options.
    std::string makeDicomDir(const char* name, const QStringList& options) {
        const QString fileSet = dir_.filePath("fileset");
        if (!QDir(fileSet + "/IMAGES").exists()) {
            QDir().mkpath(fileSet + "/IMAGES");
            QDirIterator files(LORVANE_REAL_FILES, {"*.dcm"}, QDir::Files, QDirIterator::Subdirectories);
            for (int n = 1; files.hasNext(); ++n) QFile::copy(files.next(), fileSet + QString("/IMAGES/IM%1").arg(n));
        }
        QProcess dcmmkdir;
        dcmmkdir.setWorkingDirectory(fileSet);
        dcmmkdir.start("dcmmkdir", options + QStringList{"--recurse", "--invent", "+D", name, "IMAGES"});
        if (!dcmmkdir.waitForFinished(-1) || dcmmkdir.exitCode() != 0)
            QTest::qFail(qPrintable("dcmmkdir failed: " + dcmmkdir.readAllStandardError()), __FILE__, __LINE__);
        return (fileSet + "/" + name).toStdString();
    }

    // The explicit-length DICOMDIR with its last record saying 24 bytes more than it holds,
    // as two elements removed without its length changed leave it: it still ends where its
    // sequence and the file end.
    std::string withShortLastRecord(const std::string& dicomDir) {
        std::string bytes = fixtures::readBytes(dicomDir);
        fixtures::ElementHeader last;
        for (const auto& header : fixtures::layoutOf(bytes).headers)
            if (header.depth == 1 && header.group == 0xFFFE && header.element == 0xE000) last = header;
        return withLength(bytes, last, last.length + 24);
    }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // Real DICOMDIRs cleaned, with --verify: the copy's offsets lead pydicom to the records
    // it finds in the source (or, for a damaged source, in the same one undamaged).
    void dicomDirsLeadToTheirRecords_data() {
        QTest::addColumn<std::string>("source");
        QTest::addColumn<std::string>("reference");  // listed in place of the source
        const std::string plain = makeDicomDir("PLAIN", {});
        QTest::newRow("explicit lengths") << plain << plain;
        const std::string grouped = makeDicomDir("GROUPED", {"+g"});
        QTest::newRow("explicit lengths, group lengths") << grouped << grouped;
        const std::string undefined = makeDicomDir("UNDEF", {"-e"});
        QTest::newRow("undefined lengths") << undefined << undefined;
        fixtures::writeBytes(path("SHORT"), withShortLastRecord(plain));
        QTest::newRow("the last record short of its length") << path("SHORT") << plain;
    }
    void dicomDirsLeadToTheirRecords() {
        QFETCH(std::string, source);
        QFETCH(std::string, reference);
        const QString expected = recordsListed(reference);
        QVERIFY2(!expected.startsWith("failed") && expected.count('\n') > 10, qPrintable(expected));
        lorvane::CleanOptions verify;
        verify.mode = lorvane::CopyMode::SaveAndVerify;
        lorvane::Staging staging;
        const FileResult result = fixtures::cleanFile(worker_, staging, source, path("DICOMDIR"), verify);
        QVERIFY2(result.saved(), lorvane::texts::notSavedReason(result).c_str());
        QCOMPARE(recordsListed(path("DICOMDIR")), expected);
    }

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
        // A record that stops short of its length where its sequence, read to its own length,
        // and the file end is read whole; one cut short is not.
        const std::string made = makeDicomDir("MADE", {});
        const std::string shortRecord = withShortLastRecord(made);
        QTest::newRow("DICOMDIR, the last record short where its sequence ends") << shortRecord << "saved";
        const auto lastElement = fixtures::layoutOf(fixtures::readBytes(made)).headers.back();
        QTest::newRow("DICOMDIR, cut between two elements of its last record")
            << shortRecord.substr(0, lastElement.offset) << "not a whole DICOM file";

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
            QCOMPARE(QString::fromStdString(result.saved() ? "saved" : lorvane::texts::notSavedReason(result)), reason);
        }
    }
};

QTEST_GUILESS_MAIN(RealFilesTest)
#include "test_real_files.moc"

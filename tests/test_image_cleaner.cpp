// Cleaning one file: what is removed, what is kept, what is written, and what never is.
#include "clean/cleaning_worker.h"
#include "clean/image_cleaner.h"
#include "support/clean_file.h"
#include "support/dicom_fixtures.h"
#include "support/frozen_workers.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using lorvane::CleanOutcome;
using lorvane::NotSavedReason;
// Both enums travel through QVariant in the data tables, which needs them declared as metatypes.
Q_DECLARE_METATYPE(E_TransferSyntax)
Q_DECLARE_METATYPE(NotSavedReason)

class ImageCleanerTest : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> dir_;
    // Shared by the tests that call clean(), so a file that brings the worker down also shows
    // whether the same object can go on with the next file.
    lorvane::CleaningWorker worker_;
    std::string path(const char* name) { return dir_->filePath(name).toStdString(); }
    // Cleans one file with the shared worker and a Staging of its own, so nothing staged for one
    // file carries over to the next call.
    lorvane::FileResult clean(const std::string& source, const std::string& dest) {
        lorvane::Staging staging;
        return fixtures::cleanFile(worker_, staging, source, dest);
    }

    // Saves an image fixture, cleans it into out.ima and loads the result.
    std::unique_ptr<DcmFileFormat> cleanFixture(DcmFileFormat& image, E_TransferSyntax xfer) {
        fixtures::save(image, path("in.ima"), xfer);
        if (clean(path("in.ima"), path("out.ima")).outcome() != CleanOutcome::Saved) {
            // QVERIFY can't be used here, because it returns without a value. qFail only records
            // the failure, so the null result must make the caller stop at its own QVERIFY(out).
            QTest::qFail("not saved", __FILE__, __LINE__);
            return {};
        }
        return fixtures::load(path("out.ima"));
    }

private slots:
    void init() { dir_.emplace(); }
    void initTestCase() { dir_.emplace(); }  // data functions run before init

    void removesTheFiveAtTopLevelOnly() {
        auto image = fixtures::makeImage();
        DcmDataset& in = *image->getDataset();
        // The data set owns the sequence once it is inserted, and the sequence owns its appended
        // item, so neither is deleted here. The item carries an icon of its own one level down.
        auto* outer = new DcmSequenceOfItems(DCM_RequestAttributesSequence);
        outer->append(fixtures::makeItemWithIcon());
        in.insert(outer);
        // (0031,1002) lies in the block reserved by (0031,0010). It must stay although that
        // creator is removed, since removal goes by exact tag and not by block.
        in.putAndInsertString(DcmTag(0x0031, 0x1002, EVR_LO), "same block, kept");
        // Element 0011 reserves the range 1100 to 11ff, so (0031,1100) belongs to another block
        // than the removed elements, in the same group.
        in.putAndInsertString(DcmTag(0x0031, 0x0011, EVR_LO), "OTHER CREATOR");
        in.putAndInsertString(DcmTag(0x0031, 0x1100, EVR_LO), "other block, kept");

        auto out = cleanFixture(*image, EXS_LittleEndianExplicit);
        QVERIFY(out);
        DcmDataset& data = *out->getDataset();
        for (const DcmTagKey& removed : {DCM_IconImageSequence, DCM_ReferencedImageSequence,
                                         DcmTagKey(0x0031, 0x0010), DcmTagKey(0x0031, 0x1000),
                                         DcmTagKey(0x0031, 0x1001)})
            QVERIFY2(!fixtures::hasTopLevel(data, removed), removed.toString().c_str());
        for (const DcmTagKey& kept : {DcmTagKey(0x0031, 0x1002), DcmTagKey(0x0031, 0x0011),
                                      DcmTagKey(0x0031, 0x1100), DCM_PatientName, DCM_PixelData})
            QVERIFY2(fixtures::hasTopLevel(data, kept), kept.toString().c_str());
        // With OFTrue the search descends into sequences. The loop above found no icon at top
        // level, so what is found here must be the one inside the item.
        QVERIFY(data.tagExists(DCM_IconImageSequence, OFTrue));  // the nested one stays
    }

    void removesPrivateElementsWhoeverOwnsTheBlock_data() {
        QTest::addColumn<QString>("creator");
        QTest::newRow("no creator") << QString();
        QTest::newRow("another creator") << "SOMEONE ELSE";
    }
    void removesPrivateElementsWhoeverOwnsTheBlock() {
        QFETCH(QString, creator);
        auto image = fixtures::makeImage();
        DcmDataset& in = *image->getDataset();
        // Takes out the creator the fixture may have set. The first row then leaves the block
        // without an owner, the second puts a foreign name in its place.
        in.findAndDeleteElement(DcmTagKey(0x0031, 0x0010));
        if (!creator.isEmpty())
            in.putAndInsertString(DcmTag(0x0031, 0x0010, EVR_LO), creator.toLatin1().constData());

        auto out = cleanFixture(*image, EXS_LittleEndianExplicit);
        QVERIFY(out);
        QVERIFY(!fixtures::hasTopLevel(*out->getDataset(), DcmTagKey(0x0031, 0x1000)));
        QVERIFY(!fixtures::hasTopLevel(*out->getDataset(), DcmTagKey(0x0031, 0x1001)));
    }

    void keepsTransferSyntaxAndWritesWhatTheToolkitWrites_data() {
        QTest::addColumn<E_TransferSyntax>("xfer");
        QTest::newRow("implicit little endian") << EXS_LittleEndianImplicit;
        QTest::newRow("explicit little endian") << EXS_LittleEndianExplicit;
        QTest::newRow("explicit big endian") << EXS_BigEndianExplicit;
        QTest::newRow("deflated") << EXS_DeflatedLittleEndianExplicit;
    }
    void keepsTransferSyntaxAndWritesWhatTheToolkitWrites() {
        QFETCH(E_TransferSyntax, xfer);
        auto image = fixtures::makeImage();
        auto out = cleanFixture(*image, xfer);
        QVERIFY(out);
        // getOriginalXfer is the syntax the data set was read in, while the next check reads the
        // UID in the header. The two are compared separately, since each must name the source's
        // syntax.
        QCOMPARE(out->getDataset()->getOriginalXfer(), xfer);
        QCOMPARE(fixtures::metaString(*out, DCM_TransferSyntaxUID),
                 std::string(DcmXfer(xfer).getXferID()));

        // The same removal and save done directly with the toolkit gives the same bytes.
        DcmFileFormat reference;
        // The limit of 4096 leaves the pixel data in the file at this load, 64 x 64 values of two
        // bytes making 8192. The reference save then fetches it from in.ima.
        QVERIFY(reference.loadFile(path("in.ima").c_str(), EXS_Unknown, EGL_noChange, 4096).good());
        // Without further arguments findAndDeleteElement looks at the top level only, so nested
        // elements with the same tags stay in the reference as well.
        reference.getDataset()->findAndDeleteElement(DCM_IconImageSequence);
        reference.getDataset()->findAndDeleteElement(DCM_ReferencedImageSequence);
        reference.getDataset()->findAndDeleteElement(DcmTagKey(0x0031, 0x0010));
        reference.getDataset()->findAndDeleteElement(DcmTagKey(0x0031, 0x1000));
        reference.getDataset()->findAndDeleteElement(DcmTagKey(0x0031, 0x1001));
        // Saving with the source's own syntax, undefined sequence lengths and recalculated group
        // lengths sets the expected encoding. A change to any of these choices in the cleaner
        // shows up as different bytes.
        QVERIFY(reference.saveFile(path("reference.ima").c_str(), xfer, EET_UndefinedLength,
                                   EGL_recalcGL, EPD_noChange, 0, 0, EWM_fileformat).good());
        QVERIFY(fixtures::readBytes(path("out.ima")) == fixtures::readBytes(path("reference.ima")));
    }

    void bareDataSetGetsZeroPreambleAndFullMeta() {
        auto image = fixtures::makeImage();
        // EWM_dataset writes the data set alone, with no preamble, no DICM mark and no meta
        // header, so the cleaner has to build all three.
        fixtures::save(*image, path("bare.ima"), EXS_LittleEndianImplicit, EWM_dataset);
        QCOMPARE(clean(path("bare.ima"), path("out.ima")).outcome(), CleanOutcome::Saved);

        const std::string bytes = fixtures::readBytes(path("out.ima"));
        // The mark stands at offset 128, so preamble and mark together take 132 bytes. The string
        // is built with a length because a literal of NULs would end at the first one.
        QCOMPARE(bytes.substr(0, 132), std::string(128, '\0') + "DICM");
        auto out = fixtures::load(path("out.ima"));
        QCOMPARE(fixtures::metaString(*out, DCM_MediaStorageSOPClassUID), std::string(fixtures::kSopClassUid));
        QCOMPARE(fixtures::metaString(*out, DCM_MediaStorageSOPInstanceUID),
                 std::string(fixtures::kSopInstanceUid));
        QCOMPARE(fixtures::metaString(*out, DCM_TransferSyntaxUID), std::string(UID_LittleEndianImplicitTransferSyntax));
        for (const DcmTagKey& tag : {DCM_FileMetaInformationGroupLength, DCM_FileMetaInformationVersion,
                                     DCM_ImplementationClassUID, DCM_ImplementationVersionName})
            QVERIFY2(out->getMetaInfo()->tagExists(tag), tag.toString().c_str());
    }

    void keepsTheSourcePreamble() {
        auto image = fixtures::makeImage();
        fixtures::save(*image, path("in.ima"), EXS_LittleEndianExplicit);
        std::string bytes = fixtures::readBytes(path("in.ima"));
        const std::string preamble(128, 'P');
        // 128 bytes replace 128 bytes, so the offsets of all that follows stay the same. The
        // letter P sets the result apart from the zero preamble given to a bare data set.
        bytes.replace(0, 128, preamble);
        fixtures::writeBytes(path("in.ima"), bytes);

        QCOMPARE(clean(path("in.ima"), path("out.ima")).outcome(), CleanOutcome::Saved);
        QCOMPARE(fixtures::readBytes(path("out.ima")).substr(0, 132), preamble + "DICM");
    }

    void fillsMissingMediaStorageUidsFromTheDataSet() {
        auto image = fixtures::makeImage();
        DcmMetaInfo& meta = *image->getMetaInfo();
        meta.putAndInsertString(DCM_TransferSyntaxUID, UID_LittleEndianExplicitTransferSyntax);
        meta.putAndInsertString(DCM_ImplementationClassUID, "1.2.3");
        // A normal save would fill in the media storage UIDs itself. EWM_dontUpdateMeta leaves the
        // header with the entries put in above, and the check after it makes sure the fixture
        // really lacks the class UID.
        fixtures::save(*image, path("in.ima"), EXS_LittleEndianExplicit, EWM_dontUpdateMeta);
        QVERIFY(fixtures::metaString(*fixtures::load(path("in.ima")), DCM_MediaStorageSOPClassUID).empty());

        QCOMPARE(clean(path("in.ima"), path("out.ima")).outcome(), CleanOutcome::Saved);
        auto out = fixtures::load(path("out.ima"));
        QCOMPARE(fixtures::metaString(*out, DCM_MediaStorageSOPClassUID), std::string(fixtures::kSopClassUid));
        QCOMPARE(fixtures::metaString(*out, DCM_MediaStorageSOPInstanceUID),
                 std::string(fixtures::kSopInstanceUid));
    }

    // The worker tells the instance as its data set names it, padding left out, a NUL kept.
    void tellsTheInstanceItCleaned() {
        auto image = fixtures::makeImage();
        DcmDataset& data = *image->getDataset();
        data.putAndInsertString(DCM_StudyInstanceUID, "1.2.3.4");
        // The explicit length 7 keeps the text past the inner NUL. The literal is split because
        // "\05" would be read as one octal escape. At an odd length the value gets one more NUL as
        // padding, and only that one may be dropped.
        data.putAndInsertString(DCM_SeriesInstanceUID, "1.2.3\0" "5", Uint32{7});
        fixtures::save(*image, path("in.ima"), EXS_LittleEndianExplicit);
        const lorvane::FileResult result = clean(path("in.ima"), path("out.ima"));
        QVERIFY(result.saved());
        QCOMPARE(result.instance.sopClassUid, std::string(fixtures::kSopClassUid));
        QCOMPARE(result.instance.sopInstanceUid, std::string(fixtures::kSopInstanceUid));
        QCOMPARE(result.instance.studyInstanceUid, std::string("1.2.3.4"));  // sent with a NUL to an even length
        QCOMPARE(result.instance.seriesInstanceUid, std::string("1.2.3\0" "5", 7));
    }

    // A UID missing leaves the others found: each is looked for past the one before.
    void tellsTheUidsThereWhenOthersAreMissing() {
        auto image = fixtures::makeImage();
        DcmDataset& data = *image->getDataset();
        // The study UID is missing as well, as the empty value expected below shows. The series
        // UID must still be found past both gaps.
        data.findAndDeleteElement(DCM_SOPInstanceUID);
        data.putAndInsertString(DCM_SeriesInstanceUID, "1.2.3.5");
        fixtures::save(*image, path("in.ima"), EXS_LittleEndianExplicit);
        const lorvane::FileResult result = clean(path("in.ima"), path("out.ima"));
        QCOMPARE(result.instance.sopClassUid, std::string(fixtures::kSopClassUid));
        QCOMPARE(result.instance.sopInstanceUid, std::string());
        QCOMPARE(result.instance.studyInstanceUid, std::string());
        QCOMPARE(result.instance.seriesInstanceUid, std::string("1.2.3.5"));
    }

    // Sources that can't be read whole: nothing is written and nothing is changed.
    void refusesWhatWasNotReadWhole_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<NotSavedReason>("reason");
        auto image = fixtures::makeImage();
        fixtures::save(*image, path("whole.ima"), EXS_LittleEndianExplicit);
        // The rows for the cut file and the wrong syntax are made from these good bytes, so each
        // differs from a readable file in one respect only.
        const std::string whole = fixtures::readBytes(path("whole.ima"));
        // (0008,0016) UI "1.2" then (0010,0010) PN "A^B", implicit VR big endian.
        const std::string bigEndianImplicit("\x00\x08\x00\x16\x00\x00\x00\x04" "1.2\0"
                                            "\x00\x10\x00\x10\x00\x00\x00\x04" "A^B ", 24);
        // The 24 bytes are two elements, each with a header of 8 and a value of 4. The length is
        // passed because the text contains NULs.
        QTest::newRow("big endian implicit")
            << QByteArray::fromStdString(bigEndianImplicit) << NotSavedReason::UnwritableTransferSyntax;
        QTest::newRow("empty") << QByteArray() << NotSavedReason::NotDicom;
        QTest::newRow("text") << QByteArray("This is a plain text file, not an image.\n") << NotSavedReason::NotDicom;
        QTest::newRow("a JPEG image")
            << QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000ffd9") << NotSavedReason::NotDicom;
        // Read without meta information, as private elements (4241,4443), (4241,4543), ... of
        // length 0 with no creator of their block: the toolkit reads them without an error.
        QByteArray noDataSet;
        // Each round adds 8 bytes: group 4241 from "AB", the element from "C" and c, and a zero
        // length. Read as little endian, D (0x44) gives 4443 and the last letter, W, gives 5743,
        // so the tags ascend.
        for (char c = 'D'; c < 'D' + 20; ++c) noDataSet += QByteArray("ABC") + c + QByteArray(4, '\0');
        QTest::newRow("bytes that read as elements no data set holds") << noDataSet << NotSavedReason::NotDicom;
        // The first record offset is overwritten with 1234, where no record begins. The file is
        // otherwise complete, so the refusal rests on the offset.
        auto dicomDir = fixtures::makeDicomDir();
        fixtures::putRecordOffset(*dicomDir->getDataset(), DCM_OffsetOfTheFirstDirectoryRecordOfTheRootDirectoryEntity,
                                  1234);
        fixtures::save(*dicomDir, path("dangling.ima"), EXS_LittleEndianExplicit);
        QTest::newRow("a DICOMDIR whose offset leads to no record")
            << QByteArray::fromStdString(fixtures::readBytes(path("dangling.ima")))
            << NotSavedReason::RecordOffsetDangling;
        fixtures::save(*fixtures::makeDicomDir(fixtures::kRecordTypeTheToolkitThrowsOn), path("overlong.ima"),
                       EXS_LittleEndianExplicit);
        QTest::newRow("a DICOMDIR record type the toolkit throws on")
            << QByteArray::fromStdString(fixtures::readBytes(path("overlong.ima"))) << NotSavedReason::Damaged;
        QTest::newRow("truncated in pixel data")
            << QByteArray::fromStdString(whole.substr(0, whole.size() - 100)) << NotSavedReason::EndsEarly;
        std::string wrongSyntax = whole;
        // The NUL pads the 19 characters to an even 20 and keeps the search from stopping at a
        // longer UID with the same beginning. The big endian UID is just as long, so the lengths
        // stored in the header still hold.
        const std::string explicitUid = std::string(UID_LittleEndianExplicitTransferSyntax) + '\0';
        QVERIFY(wrongSyntax.find(explicitUid) != std::string::npos);
        wrongSyntax.replace(wrongSyntax.find(explicitUid), explicitUid.size(),
                            std::string(UID_BigEndianExplicitTransferSyntax) + '\0');
        QTest::newRow("header names another transfer syntax")
            << QByteArray::fromStdString(wrongSyntax) << NotSavedReason::EndsEarly;
        // Implicit VR: (0040,A730) of undefined length holding an item of undefined length,
        // nested deeper than the toolkit's recursive reader survives.
        const QByteArray level = QByteArray::fromHex("400030a7ffffffff" "feff00e0ffffffff");
        // One level is 16 bytes, the header of a sequence and that of an item, both of undefined
        // length. Repeated 200000 times it makes 3.2 MB behind one short valid element, and no
        // level is ever closed.
        QTest::newRow("sequences nested 200000 deep")
            << QByteArray::fromHex("0800160004000000") + "1.2" + '\0' + level.repeated(200000)
            << NotSavedReason::ToolkitCrashed;
    }
    void refusesWhatWasNotReadWhole() {
        QFETCH(QByteArray, source);
        QFETCH(NotSavedReason, reason);
        fixtures::writeBytes(path("in.ima"), source.toStdString());
        // An older output with known text shows whether a refused source touches the destination.
        // It must come through unchanged, not emptied or removed.
        fixtures::writeBytes(path("out.ima"), "already here");

        const lorvane::FileResult result = clean(path("in.ima"), path("out.ima"));
        QCOMPARE(result.outcome(), CleanOutcome::NotSaved);
        QCOMPARE(result.reason, reason);
        // With the source as its own destination a refusal has more to lose, so the same reason is
        // expected again and the source bytes are compared afterwards.
        QCOMPARE(clean(path("in.ima"), path("in.ima")).reason, reason);  // in place
        QCOMPARE(fixtures::readBytes(path("in.ima")), source.toStdString());
        QCOMPARE(fixtures::readBytes(path("out.ima")), std::string("already here"));
        QCOMPARE(fixtures::leftoverTempFiles(dir_->path().toStdString()), 0);

        auto image = fixtures::makeImage();  // and the next file is cleaned as ever
        fixtures::save(*image, path("next.ima"), EXS_LittleEndianExplicit);
        QCOMPARE(clean(path("next.ima"), path("next-out.ima")).outcome(), CleanOutcome::Saved);
    }

    void refusesSourcesThatCannotBeOpened_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<NotSavedReason>("reason");
        QTest::newRow("missing") << "missing.ima" << NotSavedReason::SourceUnreadable;
        QTest::newRow("folder") << "folder.ima" << NotSavedReason::SourceNotAFile;
        QTest::newRow("pipe") << "pipe.ima" << NotSavedReason::SourceNotAFile;
    }
    void refusesSourcesThatCannotBeOpened() {
        QFETCH(QString, source);
        QFETCH(NotSavedReason, reason);
        // init gives every row a fresh folder, so the folder and the pipe are made each time, also
        // for rows that don't use them.
        QVERIFY(QDir(dir_->path()).mkpath("folder.ima"));
        // A plain open of this pipe for reading would wait for a writer that never comes. The row
        // therefore also shows that the kind of the entry is noticed without such a wait.
        QVERIFY(::mkfifo(path("pipe.ima").c_str(), 0600) == 0);
        QCOMPARE(clean(path(source.toLatin1()), path("never.ima")).reason, reason);
        QVERIFY(!QFile::exists(dir_->filePath("never.ima")));
        QCOMPARE(fixtures::leftoverTempFiles(dir_->path().toStdString()), 0);
    }

    void namesReachTheFileSystemAsBytes_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("spaces") << QByteArray("a name with spaces.ima");
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe\x80 latin1 \xe9.ima");
        // These characters would change if a name were ever used as a format string or shown as
        // markup on its way to the file system.
        QTest::newRow("percent and markup") << QByteArray("%s %d <b>.ima");
    }
    void namesReachTheFileSystemAsBytes() {
        QFETCH(QByteArray, name);
        // The name is appended outside path(), which goes through QString and could not carry
        // bytes such as 0xff unchanged. The prefixes "in" and "out" keep source and destination
        // apart in one folder.
        const std::string source = path("in") + name.toStdString();
        const std::string dest = path("out") + name.toStdString();
        auto image = fixtures::makeImage();
        fixtures::save(*image, source, EXS_LittleEndianExplicit);
        QCOMPARE(clean(source, dest).outcome(), CleanOutcome::Saved);
        struct stat info {};
        QVERIFY(::stat(dest.c_str(), &info) == 0 && info.st_size > 0);
    }

    // A pipe nobody writes to keeps the worker waiting for ever in its open.
    void workerOverrunningItsTimeBoundIsStopped() {
        QVERIFY(::mkfifo(path("endless").c_str(), 0600) == 0);
        // O_NONBLOCK lets a read-only open of a pipe return at once without a writer. The test
        // needs the descriptor to hand to the worker, but must not hang itself.
        const int endless = ::open(path("endless").c_str(), O_RDONLY | O_NONBLOCK);
        QVERIFY(endless >= 0);
        // A worker of its own with a base of one second, so that the test doesn't wait for the
        // default bound and worker_ keeps its settings.
        lorvane::CleaningWorker worker({{std::chrono::seconds(1), std::chrono::seconds(0)}, 0});
        const lorvane::UniqueFd folder = lorvane::openGivenFolder(dir_->path().toStdString());
        const std::string out = "out.ima";
        // Calls the worker directly, because cleaning by path refuses a pipe before it gets this
        // far, as the rows above show. The folder descriptor has to stay open for the length of
        // the call.
        QCOMPARE(worker.writeCleanedCopy({endless, 0}, {folder.get(), out}).reason, NotSavedReason::TimedOut);
        ::close(endless);
        QVERIFY(!QFile::exists(dir_->filePath("out.ima")));

        auto image = fixtures::makeImage();  // a new worker takes the next file
        fixtures::save(*image, path("in.ima"), EXS_LittleEndianExplicit);
        lorvane::Staging staging;
        QVERIFY(fixtures::cleanFile(worker, staging, path("in.ima"), path("out.ima")).saved());
    }

    void refusesAMissingDestinationFolder() {
        auto image = fixtures::makeImage();
        fixtures::save(*image, path("in.ima"), EXS_LittleEndianExplicit);
        // The missing folder has its own reason, so a message can tell it apart from a source that
        // can't be read. The source here is a good image.
        QCOMPARE(clean(path("in.ima"), path("no/such/folder/out.ima")).reason, NotSavedReason::FolderMissing);
    }

    void cleansInPlaceKeepingLargeValuesAndMode() {
        auto image = fixtures::makeImage();
        fixtures::save(*image, path("in.ima"), EXS_LittleEndianImplicit);
        // 0640 differs from the 0644 a new file gets under the common umask 022, so a mode that
        // was not carried over to the replaced file would be noticed.
        QVERIFY(::chmod(path("in.ima").c_str(), 0640) == 0);

        QCOMPARE(clean(path("in.ima"), path("in.ima")).outcome(), CleanOutcome::Saved);
        auto out = fixtures::load(path("in.ima"));
        QVERIFY(!fixtures::hasTopLevel(*out->getDataset(), DCM_IconImageSequence));
        // The pointer leads into memory owned by the data set, so out must live as long as pixels
        // is used.
        const Uint16* pixels = nullptr;
        unsigned long count = 0;
        QVERIFY(out->getDataset()->findAndGetUint16Array(DCM_PixelData, pixels, &count).good());
        QCOMPARE(count, 64ul * 64ul);
        // The last of the 4096 values is 4095 * 7 = 28665, which fits in 16 bits. Checking the end
        // shows that the long value arrived whole, although its source was the very file being
        // replaced.
        QCOMPARE(pixels[4095], static_cast<Uint16>(4095 * 7));
        struct stat info {};
        QVERIFY(::stat(path("in.ima").c_str(), &info) == 0);
        // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type,
        // which st_mode holds too.
        QCOMPARE(info.st_mode & 07777, 0640u);
        QCOMPARE(fixtures::leftoverTempFiles(dir_->path().toStdString()), 0);
    }

    // A sparse file's time bound is that of what it holds on disk, not of the size it claims:
    // its worker, held still on 50 GiB of holes, is stopped once the bound's base is past.
    void sparseFileGetsTheTimeBoundOfWhatItHolds() {
        const int sparse = ::open(path("sparse.ima").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // ftruncate sets the size without writing any data, so the file takes next to no disk
        // space. off_t{50} makes the shift 64 bits wide where off_t is; 50 << 30 doesn't fit in an
        // int.
        QVERIFY(sparse >= 0 && ::ftruncate(sparse, off_t{50} << 30) == 0 && ::close(sparse) == 0);
        lorvane::CleaningWorker worker({{std::chrono::seconds(1), std::chrono::seconds(1)}, 0});
        lorvane::Staging staging;
        fixtures::FrozenWorkers frozen;
        // If the claimed size counted, the bound would grow with all 50 GiB and the held worker
        // would keep the test waiting far beyond the base of one second.
        QCOMPARE(fixtures::cleanFile(worker, staging, path("sparse.ima"), path("out.ima")).reason, NotSavedReason::TimedOut);
    }

    void newFileModeFollowsTheUmask() {
        auto image = fixtures::makeImage();
        fixtures::save(*image, path("in.ima"), EXS_LittleEndianExplicit);
        // The output must not exist yet, since an existing file passes its mode on, as cleaning in
        // place shows, and the umask would then have no say.
        QFile::remove(dir_->filePath("out.ima"));
        // A new worker starts with the umask as it is now.
        const mode_t previous = ::umask(027);
        // worker_ won't do here: its process may have started in an earlier test, with the umask
        // of that time.
        lorvane::CleaningWorker worker;
        lorvane::Staging staging;
        const lorvane::FileResult result = fixtures::cleanFile(worker, staging, path("in.ima"), path("out.ima"));
        ::umask(previous);
        // Checked only after the umask is set back, because a failing QVERIFY returns at once and
        // would leave 027 in force for the tests that follow.
        QVERIFY(result.saved());
        struct stat info {};
        QVERIFY(::stat(path("out.ima").c_str(), &info) == 0);
        // A new file asks for 0666, and the umask 027 takes away write for the group and
        // everything for others, which leaves 0640.
        QCOMPARE(info.st_mode & 07777, 0640u);
    }
};

QTEST_GUILESS_MAIN(ImageCleanerTest)
#include "test_image_cleaner.moc"

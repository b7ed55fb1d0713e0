// Verification of a cleaned copy: every difference in the data set is found, at the first
// element that differs; what a cleaning save changes by design is not a difference.
#include "clean/cleaning_worker.h"
#include "worker/copy_verification.h"
#include "clean/image_cleaner.h"
#include "support/clean_file.h"
#include "support/dicom_fixtures.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using Change = std::function<void(DcmDataset&)>;
// Qt Test carries column values in QVariant, so a type used with addColumn, a row or QFETCH must
// first be known to the metatype system.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(E_TransferSyntax)
Q_DECLARE_METATYPE(E_EncodingType)

namespace {

// The group number 0031 is odd, which makes these three elements private: (0031,0010) reserves the
// block that 1000 and 1001 lie in. Rows expecting "equal" rely on this list agreeing with what the
// verification accepts as removed.
const DcmTagKey kRemoved[] = {DCM_IconImageSequence, DCM_ReferencedImageSequence, DcmTagKey(0x0031, 0x0010),
                                  DcmTagKey(0x0031, 0x1000), DcmTagKey(0x0031, 0x1001)};

// The image fixture with a sequence that stays: two items, the second holding an icon of its own.
std::unique_ptr<DcmFileFormat> makeSource(E_TransferSyntax xfer) {
    auto file = fixtures::makeImage();
    DcmDataset& data = *file->getDataset();
    // Appending hands an item to the sequence, and inserting hands the sequence to the data set,
    // so these raw pointers are not deleted here.
    auto* sources = new DcmSequenceOfItems(DCM_SourceImageSequence);
    auto* first = new DcmItem;
    // The two items carry different UIDs, so a comparison that paired the wrong items would stop
    // at this nested element.
    first->putAndInsertString(DCM_ReferencedSOPInstanceUID, "1.2.3.1");
    sources->append(first);
    DcmItem* second = fixtures::makeItemWithIcon();
    second->putAndInsertString(DCM_ReferencedSOPInstanceUID, "1.2.3.2");
    sources->append(second);
    data.insert(sources);
    // Runs last, on the complete data set, and only for syntaxes that store pixel data as
    // fragments; the others keep the fixture's plain pixels.
    if (DcmXfer(xfer).isEncapsulated()) fixtures::encapsulatePixelData(data, xfer);
    return file;
}

// The index counts from 0 and must name an existing item, since the result is dereferenced as it
// is; makeSource provides 0 and 1. The item still belongs to the data set.
DcmItem& sourceImageItem(DcmDataset& data, unsigned long index) {
    DcmItem* item = nullptr;
    data.findAndGetSequenceItem(DCM_SourceImageSequence, item, static_cast<signed long>(index));
    return *item;
}

// Turns the three possible outcomes into one comparable text: no difference, a difference without
// a tag, and a tag in four-digit upper-case hex. Group 0x7FE0 with element 0x10 gives
// "(7FE0,0010)".
QString tagText(const std::optional<lorvane::Difference>& difference) {
    if (!difference) return "equal";
    if (!difference->tag) return "unreadable";
    return QString::asprintf("(%04X,%04X)", difference->tag->group, difference->tag->element);
}

}  // namespace

// Two routes are tested: verifyCopy called directly on a pair of saved files, and a whole cleaning
// run with verification switched on. Rows reuse the same file names in dir_, so each row saves its
// files before it compares them.
class CopyVerificationTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::string path(const char* name) const { return dir_.filePath(name).toStdString(); }

private slots:
    // The copy is the source less the five attributes, then changed; each is saved as a file.
    void findsTheFirstDifference_data() {
        QTest::addColumn<E_TransferSyntax>("xfer");
        QTest::addColumn<E_EncodingType>("copyLengths");
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("expected");
        const E_TransferSyntax le = EXS_LittleEndianExplicit;
        const E_EncodingType defined = EET_ExplicitLength;
        // The type is spelled out as Change because a row value must have the column's exact type;
        // a bare lambda has a type of its own. The rows below wrap their lambdas for the same
        // reason.
        const Change none = [](DcmDataset&) {};
        QTest::newRow("cleaned copy") << le << defined << none << "equal";
        QTest::newRow("cleaned copy, implicit VR") << EXS_LittleEndianImplicit << defined << none << "equal";
        QTest::newRow("cleaned copy, big endian") << EXS_BigEndianExplicit << defined << none << "equal";
        QTest::newRow("cleaned copy, encapsulated") << EXS_JPEGProcess1 << defined << none << "equal";
        // The length encoding applies to the copy only. How the end of a sequence is marked
        // belongs to the encoding, not to the content.
        QTest::newRow("sequences of undefined length") << le << EET_UndefinedLength << none << "equal";
        // Element 0000 of a group only states the group's length in bytes, so having it on one
        // side is no difference, whatever its value.
        QTest::newRow("a group length in the copy only")
            << le << defined << Change([](DcmDataset& d) { d.putAndInsertUint32(DcmTagKey(0x0010, 0x0000), 99); })
            << "equal";
        QTest::newRow("a value differs")
            << le << defined << Change([](DcmDataset& d) { d.putAndInsertString(DCM_PatientName, "Doe^John"); })
            << "(0010,0010)";
        QTest::newRow("an element missing")
            << le << defined << Change([](DcmDataset& d) { d.findAndDeleteElement(DCM_PatientName); })
            << "(0010,0010)";
        QTest::newRow("an element added")
            << le << defined << Change([](DcmDataset& d) { d.putAndInsertString(DCM_PatientID, "7"); })
            << "(0010,0020)";
        // The copy has already lost this element when the change puts it back. Only its absence is
        // accepted, so its presence is reported. The VR is given because the tag is private.
        QTest::newRow("a removed attribute left in")
            << le << defined
            << Change([](DcmDataset& d) { d.putAndInsertString(DcmTag(0x0031, 0x1000, EVR_LO), "first"); })
            << "(0031,1000)";
        // Expects the tag of the innermost element that differs, not that of the sequence around
        // it.
        QTest::newRow("a nested value differs")
            << le << defined
            << Change([](DcmDataset& d) { sourceImageItem(d, 1).putAndInsertString(DCM_ReferencedSOPInstanceUID, "9"); })
            << "(0008,1155)";
        // Icons are removed at the top level only. One inside an item has to survive cleaning, so
        // losing it counts as a difference.
        QTest::newRow("a nested icon removed")
            << le << defined
            << Change([](DcmDataset& d) { sourceImageItem(d, 1).findAndDeleteElement(DCM_IconImageSequence); })
            << "(0088,0200)";
        // With the first item gone, the old second one moves to index 0 and its UID differs too.
        // The expected tag is still the sequence's: the number of items decides before their
        // contents.
        QTest::newRow("an item missing")
            << le << defined
            << Change([](DcmDataset& d) { d.findAndDeleteSequenceItem(DCM_SourceImageSequence, 0); })
            << "(0008,2112)";
        QTest::newRow("one byte of pixel data differs")
            << le << defined
            << Change([](DcmDataset& d) {
                   const Uint16* pixels = nullptr;
                   d.findAndGetUint16Array(DCM_PixelData, pixels);
                   // The array returned belongs to the data set, so it is copied before the
                   // element is replaced. Flipping the lowest bit of the last of 64 * 64 = 4096
                   // values catches a comparison that stops short of the end.
                   std::vector<Uint16> changed(pixels, pixels + 64 * 64);
                   changed.back() ^= 1;
                   d.putAndInsertUint16Array(DCM_PixelData, changed.data(), changed.size());
               })
            << "(7FE0,0010)";
        // Expects the tag of the pixel data element, not that of the fragment inside it.
        QTest::newRow("a fragment of pixel data differs")
            << EXS_JPEGProcess1 << defined
            << Change([](DcmDataset& d) { fixtures::encapsulatePixelData(d, EXS_JPEGProcess1, 1); })
            << "(7FE0,0010)";
    }
    void findsTheFirstDifference() {
        QFETCH(E_TransferSyntax, xfer);
        QFETCH(E_EncodingType, copyLengths);
        QFETCH(Change, change);
        QFETCH(QString, expected);
        auto source = makeSource(xfer);
        fixtures::save(*source, path("source.ima"), xfer);
        // Built afresh rather than cloned, so makeSource must give the same content each time, or
        // the rows expecting "equal" would fail.
        auto copy = makeSource(xfer);
        // remove() only detaches the element and passes ownership to the caller, hence the delete;
        // for a tag that isn't there it returns null, which delete accepts.
        for (const DcmTagKey& tag : kRemoved) delete copy->getDataset()->remove(tag);
        // Comes after the removal, so that a change can put a removed attribute back.
        change(*copy->getDataset());
        fixtures::save(*copy, path("copy.ima"), xfer, EWM_fileformat, copyLengths);

        QCOMPARE(tagText(lorvane::verifyCopy(path("source.ima"), path("copy.ima"))), expected);
    }

    void otherTransferSyntaxOrNoCopyIsADifference() {
        auto source = makeSource(EXS_LittleEndianExplicit);
        fixtures::save(*source, path("source.ima"), EXS_LittleEndianExplicit);
        // The source is already on disk, so the same object can now be cut down to serve as the
        // copy.
        for (const DcmTagKey& tag : kRemoved) delete source->getDataset()->remove(tag);
        fixtures::save(*source, path("implicit.ima"), EXS_LittleEndianImplicit);
        // The content agrees and only the encoding differs, so the tag reported is the Transfer
        // Syntax UID in the meta information.
        QCOMPARE(tagText(lorvane::verifyCopy(path("source.ima"), path("implicit.ima"))), QString("(0002,0010)"));
        QCOMPARE(tagText(lorvane::verifyCopy(path("source.ima"), path("missing.ima"))), QString("unreadable"));
    }

    // Through the worker, in every transfer syntax it writes: verified copies are saved, and
    // are the very bytes of an unverified save.
    void verifiedCopyIsTheUnverifiedOne_data() {
        QTest::addColumn<E_TransferSyntax>("xfer");
        QTest::addColumn<E_EncodingType>("lengths");
        QTest::newRow("implicit VR") << EXS_LittleEndianImplicit << EET_ExplicitLength;
        QTest::newRow("explicit VR") << EXS_LittleEndianExplicit << EET_UndefinedLength;
        QTest::newRow("big endian") << EXS_BigEndianExplicit << EET_ExplicitLength;
        QTest::newRow("deflated") << EXS_DeflatedLittleEndianExplicit << EET_ExplicitLength;
        QTest::newRow("encapsulated") << EXS_JPEGProcess1 << EET_UndefinedLength;
    }
    // The same input is saved twice by one worker, first with verification and then with
    // cleanFile's default options, and the two results are compared byte for byte.
    void verifiedCopyIsTheUnverifiedOne() {
        QFETCH(E_TransferSyntax, xfer);
        QFETCH(E_EncodingType, lengths);
        auto source = makeSource(xfer);
        fixtures::save(*source, path("in.ima"), xfer, EWM_fileformat, lengths);
        lorvane::CleaningWorker worker;
        lorvane::Staging staging;
        const lorvane::FileResult verified = fixtures::cleanFile(worker, staging, path("in.ima"), path("verified.ima"),
                                                                 {lorvane::CopyMode::SaveAndVerify, false});
        // On failure the message shows the reason's numeric value, which tells a failed
        // verification from other causes.
        QVERIFY2(verified.saved(), qPrintable(QString::number(static_cast<int>(verified.reason))));
        QVERIFY(fixtures::cleanFile(worker, staging, path("in.ima"), path("plain.ima")).saved());
        QVERIFY(fixtures::readBytes(path("verified.ima")) == fixtures::readBytes(path("plain.ima")));
    }
};

// Supplies a main() without a GUI application, so the test needs no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(CopyVerificationTest)
#include "test_copy_verification.moc"

// Damaged and hostile files: nothing crashes or hangs, and only what loads whole is written.
#include "clean/image_cleaner.h"
#include "support/clean_file.h"
#include "support/dicom_fixtures.h"
#include "support/dicom_layout.h"
#include "support/watchdog.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <map>
#include <random>

using lorvane::CleanOutcome;

namespace {

// Applies to the cleaning of one file, not to a row, which may clean hundreds.
constexpr std::chrono::seconds kTimeBoundPerFile{30};
// In a 32-bit length field DICOM reads this value as "runs until a delimiter", not as a size.
constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFF;
// Content of the output file before cleaning. It must still be there when the cleaner reports
// NotSaved.
const std::string kExisting = "already here";

// A case for checkCleaning(). The text in what appears in failure messages, so it should be enough
// to find the damage again. With incomplete left false, both saving and refusing are accepted.
struct Mutant {
    std::string what;
    std::string bytes;
    bool incomplete = false;  // known to lack part of its data: must never be written
};

struct Fixture {
    std::string bytes;
    fixtures::FileLayout layout;
    std::size_t structureEnd = 0;  // past the headers, where the pixel values begin
};

using Random = std::mt19937;

// Both ends are included, and low must not exceed high: uniform(random, 0, 7) picks one of eight
// bits.
std::size_t uniform(Random& random, std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(random);
}

// Seeded by the row's name, so that every row is reproducible on its own.
Random randomFor(const char* row) {
    // The generator's sequence is fixed by the C++ standard, but uniform_int_distribution is not,
    // so a row repeats exactly only with the same standard library.
    std::uint32_t seed = 2166136261u;  // FNV-1a
    for (const char* c = row; *c; ++c) seed = (seed ^ static_cast<unsigned char>(*c)) * 16777619u;
    // XORing a number from the environment gives the same rows fresh damage. Unset, zero or not a
    // number, it leaves the seed as it was.
    if (const char* extra = std::getenv("LORVANE_MUTATION_SEED")) seed ^= std::strtoul(extra, nullptr, 10);
    return Random(seed);
}

std::string hex(std::uint32_t value) { return QString::number(value, 16).toStdString(); }

// Takes the bytes by value, so the fixture's own copy stays undamaged for the next mutant.
std::string withLength(std::string bytes, const fixtures::ElementHeader& header, std::uint32_t length) {
    fixtures::setLength(bytes, header, length);
    return bytes;
}

std::string where(const fixtures::ElementHeader& header) {
    return "header at " + std::to_string(header.offset);
}

// The length field is the last part of a header. With a 4-byte length field at offset 404 the
// value starts at 408, with a 2-byte one at 406.
std::size_t valueStart(const fixtures::ElementHeader& header) {
    return header.lengthOffset + static_cast<std::size_t>(header.lengthSize);
}

// A cut at any offset of the headers, at those past them, and at some in the pixel values. Past the preamble, a
// cut that is not between two top-level elements (anywhere, in a deflated data set) loses data.
std::vector<Mutant> truncations(const Fixture& fixture, Random& random) {
    const std::size_t size = fixture.bytes.size();
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 0; cut < fixture.structureEnd; ++cut) cuts.push_back(cut);
    for (const auto& header : fixture.layout.headers)
        if (header.offset >= fixture.structureEnd) cuts.insert(cuts.end(), {header.offset, valueStart(header)});
    // The upper end is size - 1, so at least one byte is missing.
    for (int i = 0; i < 48; ++i) cuts.push_back(uniform(random, fixture.structureEnd, size - 1));
    const auto& ends = fixture.layout.topLevelEnds;
    std::vector<Mutant> mutants;
    for (std::size_t cut : cuts) {
        const bool betweenElements = std::find(ends.begin(), ends.end(), cut) != ends.end();
        // Below 132 bytes the preamble and its prefix are themselves cut, and nothing is claimed
        // about the outcome. A cut at a top-level end leaves a shorter but well-formed file. A
        // deflated set has no such gaps, though a cut exactly at its start leaves no data set at
        // all and is not counted as a loss.
        const bool losesData = cut >= 132 && (fixture.layout.deflated
                                                  ? cut > fixture.layout.dataSetOffset
                                                  : !betweenElements);
        mutants.push_back({"cut at " + std::to_string(cut), fixture.bytes.substr(0, cut), losesData});
    }
    return mutants;
}

// One to three flipped bits, mostly among the headers.
std::vector<Mutant> bitFlips(const Fixture& fixture, Random& random) {
    std::vector<Mutant> mutants;
    for (int i = 0; i < 200; ++i) {
        Mutant mutant{"flipped", fixture.bytes};
        for (std::size_t flips = uniform(random, 1, 3); flips > 0; --flips) {
            // The draw from 0 to 4 is nonzero four times in five, and then the flip lands before
            // structureEnd; otherwise it may land anywhere in the file.
            const std::size_t end = uniform(random, 0, 4) ? fixture.structureEnd : mutant.bytes.size();
            const std::size_t pos = uniform(random, 0, end - 1);
            const int bit = static_cast<int>(uniform(random, 0, 7));
            // Two flips may hit the same bit and undo each other. That does no harm, as the file
            // is then simply cleaned like an undamaged one.
            mutant.bytes[pos] = static_cast<char>(mutant.bytes[pos] ^ (1 << bit));
            // Notes byte and bit: "140:3" means that byte 140 was XORed with 8.
            mutant.what += " " + std::to_string(pos) + ":" + std::to_string(bit);
        }
        mutants.push_back(std::move(mutant));
    }
    return mutants;
}

// Every length field set to zero, odd, huge and undefined values; one that reaches past the
// end of the file loses data.
std::vector<Mutant> lengthFields(const Fixture& fixture, Random&) {
    const std::size_t size = fixture.bytes.size();
    std::vector<Mutant> mutants;
    for (const auto& header : fixture.layout.headers) {
        // The largest value the field can hold, which also serves as the mask below.
        const std::uint32_t max = header.lengthSize == 4 ? 0xFFFFFFFF : 0xFFFF;
        const std::uint32_t file = static_cast<std::uint32_t>(size);
        // For a length of 10 in a 2-byte field this tries 0, 11, 12, 11 again, 65535, 65534,
        // 32767, 32768 and the file size. An even length gives the same value for + 1 and | 1.
        for (std::uint32_t length : {0u, header.length + 1, header.length + 2, header.length | 1,
                                     max, max - 1, max / 2, max / 2 + 1, file}) {
            // Cuts the value to the field's width, so 0xFFFF + 1 in a 2-byte field becomes 0.
            length &= max;
            // Would give back the undamaged file, for instance when | 1 meets an odd length or 0
            // meets an empty value.
            if (length == header.length) continue;
            // Group FFFE holds items (E000) and the two delimiters. A delimiter has no value, so a
            // wrong length on one does not prove that data is missing.
            const bool delimiter = header.group == 0xFFFE && header.element != 0xE000;
            // All ones means "undefined" in a 4-byte field alone; in a 2-byte field 0xFFFF is an
            // ordinary length.
            const bool defined = header.lengthSize == 2 || length != kUndefinedLength;
            // With a value at 400 in a 2000-byte file, a length of 65535 reaches past the end, so
            // the mutant counts as incomplete. A length that is wrong but still fits is not
            // flagged.
            mutants.push_back({where(header) + " length " + hex(length),
                               withLength(fixture.bytes, header, length),
                               !delimiter && defined && valueStart(header) + length > size});
        }
    }
    return mutants;
}

std::vector<Mutant> valueRepresentations(const Fixture& fixture, Random& random) {
    std::vector<Mutant> mutants;
    for (const auto& header : fixture.layout.headers) {
        // An offset of 0 marks a header without a VR, as in implicit VR or for items.
        if (header.vrOffset == 0) continue;
        // The parts of a braced list are evaluated from left to right, so the two letters come out
        // in the same order for the same seed.
        const std::string letters{static_cast<char>('A' + uniform(random, 0, 25)),
                                  static_cast<char>('A' + uniform(random, 0, 25))};
        // In explicit VR the choice also decides the header's shape: UN, SQ, OB and UT have two
        // reserved bytes and a 4-byte length, US a 2-byte one. A swap can therefore move where the
        // length and the value are read.
        for (const std::string& vr : {std::string("UN"), std::string("SQ"), std::string("OB"),
                                      std::string("UT"), std::string("US"), std::string("zz"),
                                      std::string(2, '\0'), letters}) {
            if (fixture.bytes.compare(header.vrOffset, 2, vr) == 0) continue;
            std::string bytes = fixture.bytes;
            bytes.replace(header.vrOffset, 2, vr);
            // Written as hex because two zero bytes cannot be printed; "UN" shows up as 554e.
            mutants.push_back({where(header) + " VR " + QByteArray::fromStdString(vr).toHex().toStdString(),
                               bytes});
        }
    }
    return mutants;
}

// Undefined lengths where nothing delimits them, and delimiters taken away.
std::vector<Mutant> undefinedLengths(const Fixture& fixture, Random&) {
    std::vector<Mutant> mutants;
    std::string withoutDelimiters = fixture.bytes;
    const auto& headers = fixture.layout.headers;
    for (auto header = headers.rbegin(); header != headers.rend(); ++header) {
        // A 2-byte field cannot express an undefined length, and delimiters have 4-byte ones, so
        // nothing is missed.
        if (header->lengthSize != 4) continue;
        if (header->length != kUndefinedLength)
            mutants.push_back({where(*header) + " undefined length",
                               withLength(fixture.bytes, *header, kUndefinedLength)});
        const bool delimiter = header->group == 0xFFFE && header->element != 0xE000;
        if (!delimiter) continue;
        std::string bytes = fixture.bytes;
        // Eight bytes are the whole delimiter: four of tag and four of length.
        mutants.push_back({where(*header) + " removed", bytes.erase(header->offset, 8)});
        withoutDelimiters.erase(header->offset, 8);  // from the back, so offsets still hold
    }
    // A fixture without delimiters comes out of the loop unchanged and would add nothing but an
    // undamaged file.
    if (withoutDelimiters != fixture.bytes) mutants.push_back({"every delimiter removed", withoutDelimiters});
    return mutants;
}

using Mutator = std::vector<Mutant> (*)(const Fixture&, Random&);

// The names become part of the row names, and those seed the generator, so renaming an entry also
// changes the random damage its rows get.
const std::map<QString, Mutator>& mutators() {
    static const std::map<QString, Mutator> all{
        {"truncated", truncations},   {"bit flips", bitFlips},
        {"length fields", lengthFields}, {"value representations", valueRepresentations},
        {"undefined lengths", undefinedLengths}};
    return all;
}

// Raw deflate, as the deflated transfer syntax holds it: zlib's stream without its wrapping.
std::string rawDeflate(const std::string& data) {
    const QByteArray wrapped = qCompress(QByteArray::fromStdString(data), 9);  // size, zlib stream
    // Skips the 4-byte size and the 2-byte zlib header, and leaves off the 4-byte checksum: of 100
    // bytes, the 90 from offset 6 remain.
    return wrapped.mid(4 + 2, wrapped.size() - 4 - 2 - 4).toStdString();
}

// Lowest byte first: 0x01020304 becomes 04 03 02 01.
std::string le32(std::uint32_t value) {
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}

// The NUL pads the value to four bytes, since DICOM values have an even length. It is added as a
// char because a NUL inside the literal would end the string there.
const std::string kSopClassImplicit = QByteArray::fromHex("0800160004000000").toStdString() + "1.2" + '\0';
const std::string kSopClassExplicit = QByteArray::fromHex("080016005549" "0400").toStdString() + "1.2" + '\0';
const std::string kItemEnd = QByteArray::fromHex("feff0de000000000").toStdString();
const std::string kSequenceEnd = QByteArray::fromHex("feffdde000000000").toStdString();

// (0040,A730) holding one item, nested depth times, all of undefined length.
std::string nestedUndefined(int depth, bool explicitVr, bool delimited) {
    // One level opens a sequence and an item in it: 16 bytes in implicit VR, 20 in explicit VR.
    const std::string level =
        QByteArray::fromHex(explicitVr ? "4000" "30a7" "5351" "0000" "ffffffff" "feff00e0ffffffff"
                                       : "4000" "30a7" "ffffffff" "feff00e0ffffffff")
            .toStdString();
    std::string bytes = explicitVr ? kSopClassExplicit : kSopClassImplicit;
    // The 16 stands for the item end and the sequence end, eight bytes each. Reserving avoids
    // repeated copying: 200000 delimited implicit levels come to 6.4 million bytes.
    bytes.reserve(bytes.size() + depth * (level.size() + 16));
    for (int i = 0; i < depth; ++i) bytes += level;
    if (delimited)
        for (int i = 0; i < depth; ++i) bytes += kItemEnd + kSequenceEnd;
    return bytes;
}

// The same nesting in implicit VR with every length given.
std::string nestedDefined(int depth) {
    std::string bytes = kSopClassImplicit;
    for (int i = 0; i < depth; ++i) {
        // Each level adds 16 bytes, eight for the sequence header and eight for the item header.
        // At depth 3 the item lengths are 32, 16 and 0, and the sequence lengths, which include
        // the item header, 40, 24 and 8.
        const std::uint32_t inner = 16 * static_cast<std::uint32_t>(depth - 1 - i);
        bytes += QByteArray::fromHex("400030a7").toStdString() + le32(inner + 8);
        bytes += QByteArray::fromHex("feff00e0").toStdString() + le32(inner);
    }
    return bytes;
}

std::string randomBytes(std::size_t size, Random& random) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(uniform(random, 0, 255));
    return bytes;
}

}  // namespace

// Lets std::string be a test data column. It has to stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(std::string)

class MalformedInputTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // One worker cleans file after file, so trouble left behind by a damaged one can show up in
    // those that follow.
    lorvane::CleaningWorker worker_;
    // Filled by initTestCase(), which Qt Test runs before the _data functions that read it.
    std::map<QString, Fixture> fixtures_;

    std::string path(const char* name) const { return dir_.filePath(name).toStdString(); }

    void addFixture(const QString& name, E_TransferSyntax xfer, E_EncodingType lengths) {
        auto image = fixtures::makeImage();
        if (DcmXfer(xfer).isEncapsulated()) fixtures::encapsulatePixelData(*image->getDataset(), xfer);
        // The name is reused by the next fixture; what counts is the copy read back into memory.
        fixtures::save(*image, path("fixture.ima"), xfer, EWM_fileformat, lengths);
        Fixture fixture;
        fixture.bytes = fixtures::readBytes(path("fixture.ima"));
        fixture.layout = fixtures::layoutOf(fixture.bytes);
        const auto& headers = fixture.layout.headers;
        // Searches from the back for a header at depth 0, that is, the last top-level element and
        // not something nested in it.
        const auto lastTopLevel = std::find_if(headers.rbegin(), headers.rend(),
                                               [](const auto& header) { return header.depth == 0; });
        fixture.structureEnd = fixture.layout.deflated ? fixture.layout.dataSetOffset + 256
                                                       : valueStart(*lastTopLevel) + 64;
        // The 256 or 64 bytes added above can reach past the end of a small file, and positions up
        // to structureEnd are used as indexes into it.
        fixture.structureEnd = std::min(fixture.structureEnd, fixture.bytes.size());
        int saved = 0;  // undamaged, it is cleaned
        checkCleaning({qPrintable(name + ", undamaged"), fixture.bytes}, saved);
        QCOMPARE(saved, 1);
        fixtures_[name] = std::move(fixture);
    }

    // A whole load of the source, cleaned and saved as the cleaner saves, gives out's bytes.
    bool isWhatAWholeLoadGives(const std::string& source, const std::string& out) {
        DcmFileFormat file;
        // The read limit of 0xFFFFFFFF loads even the longest values at once, so a value that is
        // cut short fails here and not at some later access. If the load fails, a file that the
        // cleaner saved counts as wrong.
        if (file.loadFile(source.c_str(), EXS_Unknown, EGL_noChange, 0xFFFFFFFF, ERM_autoDetect).bad())
            return false;
        // A UID the save generates (for a data set without one) is the cleaner's, not ours.
        OFString generatedUid;
        // OFFalse below keeps a UID that the source already has, so the output's UID is taken over
        // only where the source has none.
        DcmFileFormat written;
        if (written.loadFile(out.c_str()).good() &&
            written.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPInstanceUID, generatedUid).good())
            file.getMetaInfo()->putAndInsertString(DCM_MediaStorageSOPInstanceUID, generatedUid.c_str(), OFFalse);
        // The tags below are what cleaning takes out, so the list must agree with the cleaner or
        // the byte comparison fails. Only top-level elements are deleted, and a tag that is absent
        // is no error.
        DcmDataset& data = *file.getDataset();
        for (const DcmTagKey& tag : {DCM_IconImageSequence, DCM_ReferencedImageSequence,
                                     DcmTagKey(0x0031, 0x0010), DcmTagKey(0x0031, 0x1000),
                                     DcmTagKey(0x0031, 0x1001)})
            data.findAndDeleteElement(tag);
        const std::string reference = path("reference.ima");
        // The transfer syntax stays that of the source, and lengths and groups are written in one
        // fixed way; any other choice here would give different bytes for the same content.
        return file.saveFile(reference.c_str(), data.getOriginalXfer(), EET_UndefinedLength,
                             EGL_recalcGL, EPD_noChange, 0, 0, EWM_fileformat)
                   .good() &&
               fixtures::readBytes(reference) == fixtures::readBytes(out);
    }

    // Cleans bytes from in.ima over an existing out.ima; counts it in saved when it was.
    void checkCleaning(const Mutant& mutant, int& saved) {
        const char* what = mutant.what.c_str();
        fixtures::writeBytes(path("in.ima"), mutant.bytes);
        // Written anew for each file, so output from the previous mutant cannot pass for this
        // one's.
        fixtures::writeBytes(path("out.ima"), kExisting);
        CleanOutcome outcome = CleanOutcome::NotSaved;
        const bool hung = fixtures::killWorkersIfLongerThan(
            kTimeBoundPerFile, [&] {
                // Made and destroyed inside the timed call, so it is gone before the search for
                // leftover temporary files.
                lorvane::Staging staging;
                outcome = fixtures::cleanFile(worker_, staging, path("in.ima"), path("out.ima")).outcome();
            });

        QVERIFY2(!hung, what);
        // The input must come through unchanged whether or not anything was saved.
        QVERIFY2(fixtures::readBytes(path("in.ima")) == mutant.bytes, what);
        QVERIFY2(fixtures::leftoverTempFiles(dir_.path().toStdString()) == 0, what);
        // A refused file is a good result as long as the old output is still whole.
        if (outcome == CleanOutcome::NotSaved) {
            QVERIFY2(fixtures::readBytes(path("out.ima")) == kExisting, what);
            return;
        }
        ++saved;
        // A file known to lack data must not reach this point, however well-formed the output
        // looks.
        QVERIFY2(!mutant.incomplete, (mutant.what + ": saved, but part of it is missing").c_str());
        QVERIFY2(isWhatAWholeLoadGives(path("in.ima"), path("out.ima")),
                 (mutant.what + ": saved, but not as a whole load of it would be").c_str());
    }

    void checkAll(const std::vector<Mutant>& mutants) {
        // An empty list would pass without testing anything.
        QVERIFY(!mutants.empty());
        int saved = 0;
        for (const Mutant& mutant : mutants) {
            checkCleaning(mutant, saved);
            // A failed QVERIFY2 returns from checkCleaning() alone, so the loop has to ask.
            // Stopping here also keeps the first failing mutant's files from being overwritten.
            if (QTest::currentTestFailed()) return;
        }
        qInfo("%zu files, %d saved", mutants.size(), saved);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        addFixture("implicit little endian", EXS_LittleEndianImplicit, EET_ExplicitLength);
        addFixture("explicit little endian", EXS_LittleEndianExplicit, EET_ExplicitLength);
        addFixture("explicit big endian", EXS_BigEndianExplicit, EET_ExplicitLength);
        // Saved with undefined lengths so that there are sequence and item delimiters to damage
        // and remove.
        addFixture("undefined lengths", EXS_LittleEndianExplicit, EET_UndefinedLength);
        addFixture("deflated", EXS_DeflatedLittleEndianExplicit, EET_ExplicitLength);
        addFixture("encapsulated", EXS_JPEGProcess1, EET_ExplicitLength);
    }

    void mutatedFixtures_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("mutation");
        // Six fixtures by five mutations, less the one skipped pair, make 29 rows.
        for (const auto& [fixture, unused] : fixtures_)
            for (const auto& [mutation, unusedToo] : mutators()) {
                if (mutation == "value representations" && fixture == "implicit little endian")
                    continue;  // no VR to change
                QTest::newRow(qPrintable(fixture + ": " + mutation)) << fixture << mutation;
            }
    }
    void mutatedFixtures() {
        QFETCH(QString, fixture);
        QFETCH(QString, mutation);
        // The row's full name is the seed, so running one row alone gives the same mutants as
        // running them all.
        Random random = randomFor(QTest::currentDataTag());
        checkAll(mutators().at(mutation)(fixtures_.at(fixture), random));
    }

    void hostileStructures_data() {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<bool>("incomplete");
        // Two rows draw from this one generator in turn, so a new random row placed before them
        // changes their bytes.
        Random random = randomFor("hostile structures");
        for (int depth : {1000, 20000, 200000})
            QTest::addRow("nested %d deep", depth) << nestedUndefined(depth, false, true) << false;
        QTest::newRow("nested 200000 deep, explicit VR, no delimiters")
            << nestedUndefined(200000, true, false) << false;
        QTest::newRow("nested 200000 deep, lengths given") << nestedDefined(200000) << false;

        const Fixture& deflated = fixtures_.at("deflated");
        // The header is kept in front of each deflated row, so the file still announces a deflated
        // data set and the damage lies in the stream alone.
        const std::string meta = deflated.bytes.substr(0, deflated.layout.dataSetOffset);
        const std::string body = deflated.bytes.substr(meta.size());
        QTest::newRow("deflated: nested 200000 deep")
            << meta + rawDeflate(nestedUndefined(200000, true, true)) << false;
        QTest::newRow("deflated: not a deflate stream") << meta + randomBytes(4096, random) << false;
        // mid(4) drops just qCompress's size field. The zlib header and checksum stay, which a raw
        // deflate stream does not have.
        QTest::newRow("deflated: zlib wrapping")
            << meta + qCompress(QByteArray::fromStdString(body)).mid(4).toStdString() << false;
        // The one row marked incomplete: half of the stream cannot hold the whole data set, so
        // saving it is a failure.
        QTest::newRow("deflated: stream cut short") << meta + body.substr(0, body.size() / 2) << true;
        QTest::newRow("deflated: random data") << meta + rawDeflate(randomBytes(65536, random)) << false;
        // Zeros shrink to about a thousandth of their size, so a very small file unpacks to a full
        // 1 MiB.
        QTest::newRow("deflated: 1 MiB of zeros") << meta + rawDeflate(std::string(1 << 20, '\0')) << false;
    }
    // Rows not marked incomplete may be saved or refused; checkCleaning() then holds the output to
    // a whole load of the same file.
    void hostileStructures() {
        QFETCH(std::string, bytes);
        QFETCH(bool, incomplete);
        int saved = 0;
        checkCleaning({QTest::currentDataTag(), bytes, incomplete}, saved);
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(MalformedInputTest)
#include "test_malformed_input.moc"

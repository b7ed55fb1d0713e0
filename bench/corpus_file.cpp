/*
 * Builds one synthetic image in memory and saves it as a DICOM file. writeCorpusFile runs the
 * helpers one after another on the same data set, and insertion sorts elements by tag, so the
 * order of these calls does not shape the file. Study and series UIDs come from the caller, made
 * once with newSeriesUids so that files share a series, while each file gets its own SOP instance
 * UID. The index drives the instance number and the noise, so equal indexes and presets give equal
 * pixels but different UIDs.
 */
#include "corpus_file.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcvrlo.h>
#include <dcmtk/dcmdata/dcvrobow.h>

#include <cstdint>
#include <memory>

namespace bench {
namespace {

const char kPrivateCreator[] = "LORVANE BENCH";
constexpr std::uint16_t kIconSize = 64;

std::string newUid() {
    char uid[100];
    return dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT);
}

// Cheap, deterministic noise so that no two files hold the same pixels.
std::uint32_t mix(std::uint32_t x) {
    // Each step can be undone modulo 2^32, so distinct inputs give distinct results; values repeat
    // only once a caller cuts them to fewer bits.
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    return x ^ (x >> 16);
}

void putImagePixelModule(DcmItem& item, std::uint16_t rows, std::uint16_t columns,
                         std::uint16_t bitsAllocated, std::uint16_t bitsStored) {
    item.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    item.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    item.putAndInsertUint16(DCM_Rows, rows);
    item.putAndInsertUint16(DCM_Columns, columns);
    item.putAndInsertUint16(DCM_BitsAllocated, bitsAllocated);
    item.putAndInsertUint16(DCM_BitsStored, bitsStored);
    // Bits count from 0, so 12 stored bits end at bit 11 and a 1-bit icon at bit 0.
    item.putAndInsertUint16(DCM_HighBit, static_cast<std::uint16_t>(bitsStored - 1));
    item.putAndInsertUint16(DCM_PixelRepresentation, 0);
}

void putPatientAndStudy(DcmDataset& dataset, const SeriesUids& uids, unsigned index) {
    dataset.putAndInsertString(DCM_PatientName, "BENCH^CORPUS");
    dataset.putAndInsertString(DCM_PatientID, "LORVANE-BENCH");
    dataset.putAndInsertString(DCM_StudyDate, "20240101");
    dataset.putAndInsertString(DCM_StudyTime, "120000");
    dataset.putAndInsertString(DCM_StudyInstanceUID, uids.study.c_str());
    dataset.putAndInsertString(DCM_SeriesInstanceUID, uids.series.c_str());
    dataset.putAndInsertString(DCM_Modality, "OT");
    dataset.putAndInsertString(DCM_SeriesNumber, "1");
    dataset.putAndInsertString(DCM_InstanceNumber, std::to_string(index + 1).c_str());
}

void putIconImageSequence(DcmDataset& dataset, std::uint16_t iconBits, unsigned index) {
    DcmItem* icon = nullptr;
    dataset.findOrCreateSequenceItem(DCM_IconImageSequence, icon);
    putImagePixelModule(*icon, kIconSize, kIconSize, iconBits, iconBits);
    // 4096 bytes at 8 bits per pixel, 512 at 1 bit, where eight pixels share a byte.
    const unsigned long length = kIconSize * kIconSize * iconBits / 8;
    auto pixels = std::make_unique<Uint8[]>(length);
    for (unsigned long i = 0; i < length; ++i) pixels[i] = static_cast<Uint8>(mix(index * 7919U + i));
    icon->putAndInsertUint8Array(DCM_PixelData, pixels.get(), length);
}

void putReferencedImages(DcmDataset& dataset) {
    for (int i = 0; i < 2; ++i) {
        DcmItem* item = nullptr;
        // -2 appends a new item; the default item number would find the first one again on the
        // second pass.
        dataset.findOrCreateSequenceItem(DCM_ReferencedImageSequence, item, -2);
        item->putAndInsertString(DCM_ReferencedSOPClassUID, UID_SecondaryCaptureImageStorage);
        item->putAndInsertString(DCM_ReferencedSOPInstanceUID, newUid().c_str());
    }
}

void putPrivateBlock(DcmDataset& dataset) {
    // The VR is spelled out because a private tag's VR can't be counted on from the data
    // dictionary. The data set owns the element once inserted.
    auto putLongString = [&dataset](Uint16 element, const char* value) {
        auto* text = new DcmLongString(DcmTag(0x0031, element, EVR_LO));
        text->putString(value);
        dataset.insert(text);
    };
    // The creator in element 0010 reserves 1000 to 10ff of this group, which is where the three
    // values below lie.
    putLongString(0x0010, kPrivateCreator);
    putLongString(0x1000, "first private value");
    auto* bytes = new DcmOtherByteOtherWord(DcmTag(0x0031, 0x1001, EVR_OB));
    const Uint8 payload[64] = {1, 2, 3, 4, 5, 6, 7, 8};
    bytes->putUint8Array(payload, sizeof payload);
    dataset.insert(bytes);
    putLongString(0x1002, "third private value");
}

bool putPixelData(DcmDataset& dataset, const CorpusPreset& preset, unsigned index) {
    // The cast makes the whole product unsigned long: 512 x 512 x 200 gives 52,428,800 words,
    // about 100 MB.
    const unsigned long count = static_cast<unsigned long>(preset.rows) * preset.columns * preset.frames;
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->setVR(EVR_OW);
    Uint16* words = nullptr;
    // The element allocates its own value and hands out a pointer, so the pixels are filled in
    // place without a second large buffer. On failure the data set does not own the element yet,
    // hence the delete.
    if (pixelData->createUint16Array(static_cast<Uint32>(count), words).bad()) {
        delete pixelData;
        return false;
    }
    // The mask keeps values within the 12 stored bits declared in writeCorpusFile.
    for (unsigned long i = 0; i < count; ++i) words[i] = static_cast<Uint16>(mix(index * 104729U + i) & 0x0fff);
    return dataset.insert(pixelData).good();
}

}  // namespace

SeriesUids newSeriesUids() { return {newUid(), newUid()}; }

bool writeCorpusFile(const CorpusPreset& preset, const SeriesUids& uids, unsigned index,
                     const std::string& path) {
    DcmFileFormat file;
    DcmDataset& dataset = *file.getDataset();
    const bool multiFrame = preset.frames > 1;
    dataset.putAndInsertString(DCM_SOPClassUID, multiFrame ? UID_MultiframeGrayscaleWordSecondaryCaptureImageStorage
                                                           : UID_SecondaryCaptureImageStorage);
    dataset.putAndInsertString(DCM_SOPInstanceUID, newUid().c_str());
    putPatientAndStudy(dataset, uids, index);
    putReferencedImages(dataset);
    putPrivateBlock(dataset);
    putImagePixelModule(dataset, preset.rows, preset.columns, 16, 12);
    if (multiFrame) dataset.putAndInsertString(DCM_NumberOfFrames, std::to_string(preset.frames).c_str());
    putIconImageSequence(dataset, preset.iconBits, index);
    if (!putPixelData(dataset, preset, index)) return false;
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

}  // namespace bench

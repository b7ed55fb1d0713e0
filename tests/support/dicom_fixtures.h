// Small DICOM files built in the tests with the toolkit's own API.
#pragma once

#include <dcmtk/dcmdata/dcfilefo.h>

#include <cstdint>
#include <memory>
#include <string>

namespace fixtures {

inline constexpr char kSopClassUid[] = "1.2.840.10008.5.1.4.1.1.7";
inline constexpr char kSopInstanceUid[] = "1.2.826.0.1.3680043.9.7777.1.1";

// An image data set with a patient name, 64x64 16-bit pixel data (8 KiB, more than the
// cleaner reads into memory; pixel i is i * pixelStep) and the five attributes the cleaner
// removes. Images of names of one length have their values at the same places.
std::unique_ptr<DcmFileFormat> makeImage(const char* patientName = "Doe^Jane", Uint16 pixelStep = 7);

// An item holding an Icon Image Sequence, for nesting inside other sequences.
DcmItem* makeItemWithIcon();

// Replaces the pixel data with what compressed images hold: an empty offset table, then two
// fragments (6000 and 100 bytes) whose bytes depend on salt.
void encapsulatePixelData(DcmDataset& data, E_TransferSyntax xfer, Uint8 salt = 0);

// Saves as a DICOM file (preamble, "DICM", meta information) or, with EWM_dataset, as a
// bare data set; sequences and items get explicit lengths unless told otherwise.
void save(DcmFileFormat& file, const std::string& path, E_TransferSyntax xfer,
          E_FileWriteMode mode = EWM_fileformat, E_EncodingType lengths = EET_ExplicitLength);

// A DICOM file in deflated explicit VR little endian whose data set is pixel data of
// valueLength zero bytes: small on disk, valueLength in memory once read.
void writeDeflatedImage(const std::string& path, std::uint32_t valueLength);

// A file whose meta information names transferSyntaxUid over the data set of file saved in xfer.
void writeWithTransferSyntaxUid(DcmFileFormat& file, E_TransferSyntax xfer, const char* transferSyntaxUid,
                                const std::string& path);

// A DICOMDIR: a patient record (of patientType), then an image record holding a sequence of
// two items; its record offsets all 0 (none).
std::unique_ptr<DcmFileFormat> makeDicomDir(const char* patientType = "PATIENT");

// A record type far longer than its VR allows, of one value: the toolkit throws while it reads
// one (it shortens shorter ones in place).
inline constexpr const char* kRecordTypeTheToolkitThrowsOn = "A RECORD TYPE FAR LONGER THAN ANY THERE IS";

// Puts a DICOMDIR's record offset (VR UP, which the toolkit's putAndInsertUint32 refuses) into item.
void putRecordOffset(DcmItem& item, const DcmTagKey& tag, Uint32 value);

// Loads a whole file; fails the calling test on error.
std::unique_ptr<DcmFileFormat> load(const std::string& path);

bool hasTopLevel(DcmItem& item, const DcmTagKey& tag);
std::string metaString(DcmFileFormat& file, const DcmTagKey& tag);

std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);

// What the cleaner left in folder while writing: staging folders, or anything else named
// ".lorvane-*".
int leftoverTempFiles(const std::string& folder);

}  // namespace fixtures

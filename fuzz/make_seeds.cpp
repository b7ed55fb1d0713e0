// Writes the fuzzer's seed corpus into a folder: the test fixtures, small, in every encoding.
#include "support/dicom_fixtures.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include <cstdio>
#include <string>

namespace {

struct Seed {
    const char* name;
    E_TransferSyntax xfer;
    E_FileWriteMode mode;
    E_EncodingType lengths;
    int side;  // of the pixel data; 64 gives a value longer than the toolkit reads at once
};

constexpr Seed kSeeds[] = {
    {"implicit.ima", EXS_LittleEndianImplicit, EWM_fileformat, EET_ExplicitLength, 8},
    {"explicit.ima", EXS_LittleEndianExplicit, EWM_fileformat, EET_ExplicitLength, 8},
    {"big-endian.ima", EXS_BigEndianExplicit, EWM_fileformat, EET_ExplicitLength, 8},
    {"undefined-lengths.ima", EXS_LittleEndianExplicit, EWM_fileformat, EET_UndefinedLength, 8},
    {"deflated.ima", EXS_DeflatedLittleEndianExplicit, EWM_fileformat, EET_ExplicitLength, 8},
    {"bare.ima", EXS_LittleEndianImplicit, EWM_dataset, EET_UndefinedLength, 8},
    {"large-value.ima", EXS_LittleEndianExplicit, EWM_fileformat, EET_UndefinedLength, 64},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    for (const Seed& seed : kSeeds) {
        auto image = fixtures::makeImage();
        DcmDataset& data = *image->getDataset();
        data.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(seed.side));
        data.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(seed.side));
        std::string pixels(static_cast<std::size_t>(seed.side) * seed.side * 2, '\x5a');
        data.putAndInsertUint16Array(DCM_PixelData, reinterpret_cast<const Uint16*>(pixels.data()),
                                     pixels.size() / 2);
        fixtures::save(*image, std::string(argv[1]) + "/" + seed.name, seed.xfer, seed.mode, seed.lengths);
    }
    // A DICOMDIR, whose record offsets a copy has set anew.
    fixtures::save(*fixtures::makeDicomDir(), std::string(argv[1]) + "/dicomdir.ima", EXS_LittleEndianExplicit);
    return 0;
}

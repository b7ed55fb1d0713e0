// How the toolkit loads a file and saves a copy, said once: for the worker, and for the
// benchmark's bare path that measures the same calls.
#pragma once

#include <dcmtk/dcmdata/dcfilefo.h>

#include <exception>

namespace lorvane::toolkit {

// Some damaged input makes the toolkit throw a standard library exception from deep in a read:
// taken as the call's failure, in the exception's words.
template <typename Call>
OFCondition withoutThrowing(Call call) {
    constexpr unsigned short kProgramModule = 1024, kToolkitThrew = 1;
    try {
        return call();
    } catch (const std::exception& error) {
        return makeOFCondition(kProgramModule, kToolkitThrew, OF_error, error.what());
    }
}

// Values longer than this are not read into memory by a load: the toolkit reads them from the
// file loaded when a save or a comparison needs them (a source stays in use until its save). A
// shorter value costs less read than skipped, which makes the toolkit's stream seek and read
// again.
inline constexpr Uint32 kMaxReadLength = 4096;

// Loads path into file, its transfer syntax found from the file; with ERM_autoDetect, with or
// without file meta information.
inline OFCondition load(DcmFileFormat& file, const char* path, E_FileReadMode mode = ERM_autoDetect) {
    return withoutThrowing([&] { return file.loadFile(path, EXS_Unknown, EGL_noChange, kMaxReadLength, mode); });
}

// How save writes: sequences and items of undefined length, group lengths recalculated,
// padding as it is, with file meta information (the one read, brought up to date).
inline constexpr E_EncodingType kSavedLengths = EET_UndefinedLength;
inline constexpr E_GrpLenEncoding kSavedGroupLengths = EGL_recalcGL;
inline constexpr E_PaddingEncoding kSavedPadding = EPD_noChange;
inline constexpr E_FileWriteMode kSavedFileFormat = EWM_fileformat;

// Saves file to path in xfer, as above.
inline OFCondition save(DcmFileFormat& file, const char* path, E_TransferSyntax xfer) {
    return withoutThrowing([&] {
        return file.saveFile(path, xfer, kSavedLengths, kSavedGroupLengths, kSavedPadding, 0, 0, kSavedFileFormat);
    });
}

}  // namespace lorvane::toolkit

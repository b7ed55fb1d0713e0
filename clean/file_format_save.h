// Saving a loaded file: the bytes of DcmFileFormat::saveFile, written more cheaply.
#pragma once

#include <dcmtk/dcmdata/dcfilefo.h>

#include <string>

namespace lorvane {

// Writes file to path exactly as file.saveFile(path, xfer, EET_UndefinedLength,
// EGL_recalcGL, EPD_noChange, 0, 0, EWM_fileformat) would, with two differences in how:
// - path is emptied only if it has content: on ext4, the close of a file that was
//   truncated starts its writeback at once, which costs more than writing it;
// - a long value the load left in a little endian source file, as the top-level OB or
//   OW element or native pixel data it is, is copied from file to file by the kernel
//   instead of through the toolkit's buffers.
// Afterwards file's data set holds stand-ins for those values: use it for nothing else.
// True when the whole file was written.
bool saveFileFormat(DcmFileFormat& file, E_TransferSyntax xfer, const std::string& path);

}  // namespace lorvane

// The toolkit's parse of a file the worker holds open, without opening it again by name.
#pragma once

#include <dcmtk/dcmdata/dcfilefo.h>

namespace lorvane {

// Loads the regular file open as fd into file as DcmFileFormat::loadFile loads one by name,
// with mode and maxReadLength: values longer than that stay in the file, read from fd when
// asked for, so fd must stay open while file holds them. The file is read with pread: fd's
// own offset stays as it is. An exception the toolkit throws in the read is the load's failure.
OFCondition loadFromDescriptor(DcmFileFormat& file, int fd, Uint32 maxReadLength, E_FileReadMode mode);

}  // namespace lorvane

/*
 * Maps the errno of a failed step at the destination to a reason; an error not listed, such as
 * EIO, gives the fallback its caller passed in.
 */
#include "clean/file_result.h"

#include <cerrno>

namespace lorvane {

NotSavedReason destinationReason(int error, NotSavedReason otherwise) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return NotSavedReason::NoSpace;
    case EACCES:
    case EPERM: return NotSavedReason::NoAccess;
    case EROFS: return NotSavedReason::ReadOnlyFileSystem;
    case ENOENT:
    case ENOTDIR: return NotSavedReason::FolderMissing;
    case EISDIR:
    case ENOTEMPTY:
    case EEXIST: return NotSavedReason::FolderInTheWay;
    default: return otherwise;
    }
}

}  // namespace lorvane

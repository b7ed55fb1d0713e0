/*
 * Reads the three UIDs from a DICOM file and turns them into an outbox name and back. Both ways
 * in, from the file and from the name, end in the same isUid checks, so the callers get three
 * valid UIDs or nothing.
 */
#include "instance_uids.h"

#include "uid_text.h"

#include "clean/unique_fd.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <fcntl.h>

namespace node {
namespace {

constexpr char kSuffix[] = ".dcm";

// A missing or unreadable element gives an empty text, which is left to the caller's isUid checks.
std::string stringOf(DcmDataset& data, const DcmTagKey& tag) {
    OFString value;
    if (data.findAndGetOFString(tag, value).bad()) return {};
    return value.c_str();
}

}  // namespace

// The descriptor must stay open for as long as the path is used. The path leads to the file
// itself, even if its name has since been given to another.
std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::optional<InstanceUids> readInstanceUids(int folder, const std::string& name) {
    const lorvane::UniqueFd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return std::nullopt;
    DcmFileFormat format;
    // Elements are stored in ascending order of tag, so stopping here is late enough for the
    // Series UID at (0020,000E) and the two UIDs before it.
    const DcmTagKey pastSeries(0x0020, 0x000F);
    if (format.loadFileUntilTag(descriptorPath(file.get()).c_str(), EXS_Unknown, EGL_noChange, 1024,
                                ERM_autoDetect, pastSeries)
            .bad())
        return std::nullopt;
    DcmDataset& data = *format.getDataset();
    InstanceUids uids{stringOf(data, DCM_StudyInstanceUID), stringOf(data, DCM_SeriesInstanceUID),
                      stringOf(data, DCM_SOPInstanceUID)};
    if (!isUid(uids.study) || !isUid(uids.series) || !isUid(uids.instance)) return std::nullopt;
    return uids;
}

std::string outboxName(const InstanceUids& uids) {
    return uids.study + "_" + uids.series + "_" + uids.instance + kSuffix;
}

std::optional<InstanceUids> uidsOfOutboxName(const std::string& name) {
    const std::size_t suffix = sizeof kSuffix - 1;
    if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, kSuffix) != 0) return std::nullopt;
    const std::string stem = name.substr(0, name.size() - suffix);
    const auto first = stem.find('_');
    // The test for npos is needed because npos + 1 wraps to 0 and would search from the start
    // again. In 1.2_1.3_1.4.dcm the underscores are at 3 and 7, which gives 1.2, 1.3 and 1.4.
    const auto second = first == std::string::npos ? first : stem.find('_', first + 1);
    if (second == std::string::npos) return std::nullopt;
    InstanceUids uids{stem.substr(0, first), stem.substr(first + 1, second - first - 1), stem.substr(second + 1)};
    if (!isUid(uids.study) || !isUid(uids.series) || !isUid(uids.instance)) return std::nullopt;
    return uids;
}

}  // namespace node

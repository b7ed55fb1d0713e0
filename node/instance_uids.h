// The three UIDs that place a cleaned instance in the folder output, read from its file.
#pragma once

#include <optional>
#include <string>

namespace node {

struct InstanceUids {
    std::string study;
    std::string series;
    std::string instance;
};

// The Study, Series and SOP Instance UIDs of the DICOM file name in folder, read by the
// toolkit no further than group 0020's UIDs (long values left unread); nothing when one is
// missing or not a UID.
std::optional<InstanceUids> readInstanceUids(int folder, const std::string& name);

// "STUDY_SERIES_INSTANCE.dcm": an outbox's name for the instance, and back.
std::string outboxName(const InstanceUids& uids);
std::optional<InstanceUids> uidsOfOutboxName(const std::string& name);

// A path that reaches the file open at fd, for the toolkit's calls that take a path.
std::string descriptorPath(int fd);

}  // namespace node

// UIDs as they come from the network, checked before any of them names a file.
#pragma once

#include <string>

namespace lorvane::node {

// Whether text is a UID: one to 64 characters, digits and dots only, neither first nor last a
// dot and no two dots together. Such a text can stand as a name on disk.
bool isUid(const std::string& text);

}  // namespace lorvane::node

// Lorvane's resources, which the application hands to the framework layer at start-up.
#pragma once

#include "platform/afx_resources.h"

namespace lorvane::res {

const ModuleResources& moduleResources();

}  // namespace lorvane::res

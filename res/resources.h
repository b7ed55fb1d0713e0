// Lorvane's resources, which the application hands to the framework layer at start-up.
#pragma once

#include "platform/afx_resources.h"

namespace res {

const ModuleResources& moduleResources();

}  // namespace res

// Where instances go that can't be passed on: NAME kept as it was, NAME's stem + ".reason" why.
#pragma once

#include "event_log.h"

#include <string>

namespace node {

// Moves name from folder into quarantine beside a flushed file of its reason, flushes both
// folders and records the event.
void quarantineFile(int quarantine, int folder, const std::string& name, const std::string& reason, EventLog& log);

// The name without its last extension: "1.2.3.dcm" is "1.2.3".
std::string stemOf(const std::string& name);

}  // namespace node

// lorvane-node --status: what waits in the state folder, read from it alone (the node may be
// running or not), and the notes the node leaves there for it.
#pragma once

#include <string>

namespace lorvane::node {

// Replaces OUTBOX.last-error in the open state folder with the time and reason.
void noteLastError(int state, const char* outbox, const std::string& reason);

// Prints on standard output how many entries the spool, the queue, the outboxes and the
// quarantine hold, the oldest of each and each output's last error; false, with why, when
// the state folder at path can't be read.
bool printStatus(const std::string& path, std::string& why);

}  // namespace lorvane::node

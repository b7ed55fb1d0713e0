// What the node tells the service manager that started it (systemd's notification protocol).
#pragma once

#include <string>

namespace lorvane::node {

// Sends state ("READY=1", "STOPPING=1") as one datagram to the socket $NOTIFY_SOCKET names
// (a path, or an abstract name after '@'), if it names one; says so when it can't be sent.
void notifyServiceManager(const std::string& state);

}  // namespace lorvane::node

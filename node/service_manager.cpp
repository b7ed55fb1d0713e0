/*
 * Sends a state string as one datagram to the Unix socket named in the environment, and logs a
 * failure without passing it on to the caller.
 */
#include "service_manager.h"

#include "event_log.h"

#include "clean/unique_fd.h"
#include "texts/node_messages.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace lorvane::node {
namespace {

// False, errno set, when state can't be sent to the socket named.
bool sendTo(const char* name, const std::string& state) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(name);
    // The name must be shorter than sun_path, which leaves a NUL from the zeroed address behind a
    // path.
    if ((name[0] != '/' && name[0] != '@') || length >= sizeof address.sun_path) {
        errno = EAFNOSUPPORT;
        return false;
    }
    std::memcpy(address.sun_path, name, length);
    if (name[0] == '@') address.sun_path[0] = '\0';
    const lorvane::UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // An abstract name is as long as the address size says: "@ab" counts 3 bytes, a NUL and "ab".
    // The size of the whole structure would add trailing zeros to the name.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    return socket && ::sendto(socket.get(), state.data(), state.size(), MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&address), size) == static_cast<ssize_t>(state.size());
}

}  // namespace

void notifyServiceManager(const std::string& state) {
    const char* name = std::getenv("NOTIFY_SOCKET");
    if (name && *name && !sendTo(name, state))
        EventLog::say(texts::notifySocketFailed(name, std::strerror(errno)));
}

}  // namespace lorvane::node

// Linked into every program of ours. Before anything else runs, descriptors 0, 1 and 2 are
// made open (to /dev/null where closed): a file opened later must never get one of them,
// or what is meant for standard error (the toolkit's warnings) would be written into it.
#include <fcntl.h>
#include <unistd.h>

namespace {

__attribute__((constructor(101))) void openStandardDescriptors() {
    // Taken in order, a closed descriptor is the lowest free one, which open() returns.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && ::open("/dev/null", O_RDWR) != fd) ::_exit(127);
}

}  // namespace

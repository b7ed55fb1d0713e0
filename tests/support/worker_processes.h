// The lorvane-worker processes of a program, found through /proc.
#pragma once

#include <sys/types.h>
#include <vector>

namespace fixtures {

std::vector<pid_t> workersOf(pid_t parent);

// The first lorvane-worker of parent, stopped (SIGSTOP) as soon as it is seen; -1 when none
// appeared within a minute.
pid_t freezeFirstWorkerOf(pid_t parent);

// The state letter of /proc/PID/stat: 'T' for stopped; '?' for none.
char processState(pid_t process);

// Whether process waits in the kernel function named wchan (/proc/PID/wchan).
bool isWaitingIn(pid_t process, const char* wchan);

}  // namespace fixtures

// Ctrl-C and SIGTERM ask the run to stop starting new files; SIGTERM, or Ctrl-C a second
// time, to end the files in hand too.
#pragma once

#include <atomic>

namespace lorvane::cli {

struct Interruption {
    const std::atomic<bool>& stop;  // set by either signal
    const std::atomic<bool>& end;   // set by SIGTERM, or by a second Ctrl-C
};

// Installs the handlers.
Interruption watchForInterruption();

// 128 plus the signal that arrived last (130 for Ctrl-C).
int interruptedExitStatus();

}  // namespace lorvane::cli

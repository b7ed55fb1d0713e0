// Ctrl-C (and SIGTERM) asks the run to stop starting new files.
#pragma once

#include <atomic>

namespace cli {

// Installs the handlers; the returned flag is set once either signal arrives.
const std::atomic<bool>& watchForInterruption();

// 128 plus the signal that arrived (130 for Ctrl-C).
int interruptedExitStatus();

}  // namespace cli

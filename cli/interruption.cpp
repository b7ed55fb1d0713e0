/*
 * Turns SIGINT and SIGTERM into two lock-free flags, set by the handler and read through the
 * references in Interruption.
 */
#include "interruption.h"

#include <csignal>
#include <initializer_list>

namespace lorvane::cli {
namespace {

std::atomic<bool> stopped{false};
std::atomic<bool> ended{false};
volatile std::sig_atomic_t receivedSignal = 0;

static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void onInterruption(int signal) {
    // Tested before stopped is set below: a first Ctrl-C sets stopped alone, a second finds it set
    // and sets ended.
    if (signal == SIGTERM || stopped) ended = true;
    receivedSignal = signal;
    stopped = true;
}

}  // namespace

Interruption watchForInterruption() {
    struct sigaction action {};
    action.sa_handler = onInterruption;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM}) ::sigaction(signal, &action, nullptr);
    return {stopped, ended};
}

int interruptedExitStatus() { return 128 + receivedSignal; }

}  // namespace lorvane::cli

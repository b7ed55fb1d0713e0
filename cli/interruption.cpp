#include "interruption.h"

#include <csignal>
#include <initializer_list>

namespace cli {
namespace {

std::atomic<bool> interrupted{false};
volatile std::sig_atomic_t receivedSignal = 0;

static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void onInterruption(int signal) {
    receivedSignal = signal;
    interrupted = true;
}

}  // namespace

const std::atomic<bool>& watchForInterruption() {
    struct sigaction action {};
    action.sa_handler = onInterruption;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM}) ::sigaction(signal, &action, nullptr);
    return interrupted;
}

int interruptedExitStatus() { return 128 + receivedSignal; }

}  // namespace cli

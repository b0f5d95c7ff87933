/*
 * The handler only records the signal's number; the run finds it later by asking, through
 * stopSignal or throwIfStopped, so cleanup happens in ordinary code.
 */
#include "tools/common/stop_signal.h"

#include <csignal>

#include "tools/common/tool_error.h"

namespace tallix {

namespace {

volatile std::sig_atomic_t gStopSignal = 0;

// Storing a sig_atomic_t is among the few things a handler may do; a later signal overwrites an
// earlier one.
void onStopSignal(int signal) { gStopSignal = signal; }

}  // namespace

void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and writes resume where they can, rather than fail with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // The terminal closed; under nohup, ignored as nohup asks.
    struct sigaction hangup {};
    if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN) sigaction(SIGHUP, &action, nullptr);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

int stopSignal() { return gStopSignal; }

const char* stopSignalName(int signal) {
    if (signal == SIGTERM) return "SIGTERM";
    if (signal == SIGHUP) return "SIGHUP (the terminal closed)";
    return "Ctrl-C (SIGINT)";
}

void throwIfStopped(const std::string& doing) {
    if (const int signal = stopSignal()) {
        // SIGINT is 2, so Ctrl-C gives 130.
        throw ToolError(128 + signal, std::string("interrupted by ") + stopSignalName(signal) + " while " + doing);
    }
}

}  // namespace tallix

#pragma once

#include <string>

namespace tallix {

// Ctrl-C (SIGINT), SIGTERM and SIGHUP (the terminal closed) ask a run to
// stop: the frame in hand is finished, unfinished outputs are removed, and
// the tool exits 128 + signal. SIGHUP stays ignored when it was (nohup).
// A closed pipe (SIGPIPE) shows up as a failed write instead of ending the
// process, so that cleanup still runs.
void installStopHandlers();

// The signal that asked to stop, or 0.
int stopSignal();

// How a message names it: "Ctrl-C (SIGINT)", "SIGTERM", "SIGHUP (the terminal closed)".
const char* stopSignalName(int signal);

// For waits and long reads: once a stop signal came, throws ToolError with
// exit status 128 + signal, "interrupted by Ctrl-C (SIGINT) while " + `doing`.
void throwIfStopped(const std::string& doing);

}  // namespace tallix

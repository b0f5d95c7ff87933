#pragma once

#include <string>

namespace tallix {

// Whether the process `pid` has ended: no such process, not merely one of
// another user's.
bool processIsGone(long pid);

// Removes, with all they hold, the entries of `dir` named PREFIX + PID + "-"
// + anything whose process PID has ended: what a run killed outright (SIGKILL,
// a power cut) left behind. Best effort: what cannot be removed stays.
void removeStaleTemporaries(const std::string& dir, const std::string& prefix);

}  // namespace tallix

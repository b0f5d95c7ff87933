#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace tallix {

// Starts `program` with `args` (args[0] its name) and the file actions
// given, as the tools start ffmpeg: in a process group of its own, so that
// the terminal's Ctrl-C reaches the tool alone, which then stops the child
// itself; with the signals the tool handles or ignores (SIGINT, SIGTERM,
// SIGHUP, SIGPIPE) back at their defaults and none blocked. Sets `pid` and
// returns 0, or returns posix_spawn's error.
int spawnChild(pid_t& pid, const std::string& program, const std::vector<std::string>& args,
               const posix_spawn_file_actions_t& actions);

}  // namespace tallix

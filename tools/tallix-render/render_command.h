#pragma once

#include "options.h"

namespace tallix {

// Runs one render as the options say and returns the exit status: 0 done,
// 1 a file or program failed, 2 bad options, 128 + signal when interrupted.
// Messages go to standard error; checksum and debug lines to standard output.
int runRender(const Options& options);

}  // namespace tallix

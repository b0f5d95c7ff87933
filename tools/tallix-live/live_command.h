#pragma once

#include "live_options.h"

namespace tallix {

// Runs tallix-live; returns the exit status. Throws ToolError for a failure
// reported in one line.
int runLive(const LiveOptions& options);

}  // namespace tallix

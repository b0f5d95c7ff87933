#pragma once

#include <string>

namespace tallix {

// A length of time as players show it: "m:ss", or "h:mm:ss" from an hour on.
std::string clockText(long long seconds);

}  // namespace tallix

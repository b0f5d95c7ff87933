#pragma once

#include <string>

namespace tallix {

// The full path of `program` in $PATH, or empty when it is not there.
std::string findProgram(const std::string& program);

}  // namespace tallix

#pragma once

// The Windows test programs run under GoogleTest, one case per process
// (`program --gtest_filter=Suite.case ARGS...`, as ctest starts them), with
// their inputs after GoogleTest's own flags.
#include <string>

namespace wintest {

// Input i, or "" when there is none.
std::string argument(int i);

}  // namespace wintest

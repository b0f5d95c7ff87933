#include "test_main.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace wintest {

namespace {
std::vector<std::string> gArguments;
}  // namespace

std::string argument(int i) { return i < static_cast<int>(gArguments.size()) ? gArguments[i] : std::string(); }

}  // namespace wintest

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) wintest::gArguments.push_back(argv[i]);
    const int status = RUN_ALL_TESTS();
    // A filter that names no case (a case renamed, a typing error) fails.
    if (testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::printf("no case matches the filter\n");
        return 2;
    }
    return status;
}

/*
 * Replays a text table against DetailDivisor and dividedSize. Rows of seconds go in file order
 * into one divisor, so an expected value rests on the rows above it back to the last case line,
 * while size rows stand alone.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "frame/detail_divisor.h"

namespace tallix {
namespace {

// The table the page's copy of DetailDivisor is held to as well.
TEST(DetailDivisor, FollowsTheTable) {
    std::ifstream table(TALLIX_TEST_DATA "/detail-divisor.txt");
    ASSERT_TRUE(table) << "cannot read detail-divisor.txt";
    DetailDivisor divisor;
    std::string name;
    std::string line;
    int rows = 0;
    // Skipped lines are counted too, so a reported number is the line's place in the file.
    for (int number = 1; std::getline(table, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        const std::string where = "line " + std::to_string(number) + " (" + name + ")";
        if (line.rfind("case ", 0) == 0) {
            name = line.substr(5);
            divisor.reset();
            continue;
        }
        std::istringstream fields(line);
        std::string arrow;
        if (line.rfind("size ", 0) == 0) {
            std::string word;
            FrameSize size, expected;
            char x1 = 0, x2 = 0;
            int by = 0;
            fields >> word >> size.width >> x1 >> size.height >> by >> arrow >> expected.width >> x2 >> expected.height;
            // A failed extraction leaves the stream false, so a malformed row stops the test
            // before default values are compared.
            ASSERT_TRUE(fields && arrow == "->") << line;
            const FrameSize got = dividedSize(size, by);
            EXPECT_EQ(got.width, expected.width) << line;
            EXPECT_EQ(got.height, expected.height) << line;
            ++rows;
            continue;
        }
        DetailSecond second;
        int expected = 0;
        fields >> second.shown >> second.skipped >> second.busyMs >> arrow >> expected;
        ASSERT_TRUE(fields && arrow == "->") << where << ": " << line;
        const int before = divisor.divisor();
        const bool changed = divisor.addSecond(second);
        EXPECT_EQ(divisor.divisor(), expected) << where << ": " << line;
        // addSecond has to return true exactly when this second moved the divisor.
        EXPECT_EQ(changed, divisor.divisor() != before) << where;
        ++rows;
    }
    // Without this, a table cut short or holding only comments would pass with nothing checked.
    EXPECT_GT(rows, 40);
}

}  // namespace
}  // namespace tallix

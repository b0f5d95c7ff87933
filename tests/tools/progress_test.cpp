/*
 * Checks the text of the progress line at many terminal widths, without a terminal. As room
 * shrinks, the bar gets shorter and then goes, and the count of finished frames is kept longest.
 */
#include <gtest/gtest.h>

#include <string>

#include "progress.h"

namespace tallix {
namespace {

TEST(Progress, TheLineFitsTheTerminal) {
    const struct {
        long long done, total;
        double elapsed;
    } states[] = {{0, 400, 0.0}, {37, 400, 1.5}, {400, 400, 2.0}, {123456, 99999999, 3600.0 * 20}};
    for (const auto& s : states) {
        const std::string wide = Progress::line(s.done, s.total, s.elapsed, 200);
        // Multiplied before dividing: 37 of 400 fills 1110 / 400, so 2 of 30 cells.
        const std::string filled = "[" + std::string(static_cast<std::size_t>(30 * s.done / s.total), '#');
        EXPECT_EQ(wide.compare(0, filled.size(), filled), 0) << wide;
        EXPECT_EQ(wide[31], ']') << "the whole bar, 30 wide: " << wide;
        for (const int columns : {120, 80, 60, 40, 30, 10, 1}) {
            const std::string line = Progress::line(s.done, s.total, s.elapsed, columns);
            // The last column stays free, except that a width of 1 still gets one character.
            EXPECT_LT(static_cast<int>(line.size()), std::max(columns, 2)) << columns << ": " << line;
            EXPECT_NE(line.find(std::to_string(s.done).substr(0, static_cast<std::size_t>(std::max(columns - 1, 1)))), std::string::npos)
                << columns << ": " << line;
        }
    }
    // The text takes 33 characters. A bar of 13 cells with its brackets and a space brings that to
    // 49, and a quarter of 13 rounds down to 3.
    EXPECT_EQ(Progress::line(10, 40, 1.0, 50), "[###----------] 10/40 frames  10.0 fps  0:03 left") << "a shorter bar";
    EXPECT_EQ(Progress::line(10, 40, 1.0, 40), "10/40 frames  10.0 fps  0:03 left") << "no room for a bar";
}

}  // namespace
}  // namespace tallix

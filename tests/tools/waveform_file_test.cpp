/*
 * Checks the reader of raw waveform files, in which a record is 576 bytes for one channel followed
 * by 576 for the other. Each test makes its own file, or names one that does not exist, and looks
 * at the frames or at the ToolError that comes back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "tools/common/tool_error.h"
#include "waveform_file.h"

namespace tallix {
namespace {

TEST(WaveformFile, ReadsRecordsChannelMajorAndSilenceAfterTheLast) {
    const test::TempDir dir;
    std::vector<unsigned char> bytes;
    for (int record = 0; record < 2; ++record) {
        // Each channel of each record gets its own value: 0 and 1, then 10 and 11, so a mixed-up
        // record or channel shows.
        for (int c = 0; c < 2; ++c) bytes.insert(bytes.end(), 576, static_cast<unsigned char>(10 * record + c));
    }
    test::writeBytes(dir.file("two.u8"), bytes);

    WaveformFile file(dir.file("two.u8"));
    ASSERT_EQ(file.frameCount(), 2);
    Waveform w;
    file.waveformAt(1, w);
    EXPECT_EQ(w[0][0], 10);
    EXPECT_EQ(w[1][575], 11);
    // Frame 2 is one past the last record.
    file.waveformAt(2, w);
    EXPECT_EQ(measureLevels(w), (ChannelLevels{0, 0}));
}

TEST(WaveformFile, RefusesSizesThatAreNotAPositiveMultipleOfTheRecord) {
    const test::TempDir dir;
    // Nothing at all, a lone byte, one byte either side of a record, and one byte short of two
    // records.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1151}, std::size_t{1153}, std::size_t{2303}}) {
        const std::string path = dir.file("odd-" + std::to_string(size) + ".u8");
        test::writeBytes(path, std::vector<unsigned char>(size, 0x80));
        try {
            WaveformFile file(path);
            ADD_FAILURE() << size << " bytes accepted";
        } catch (const ToolError& error) {
            // A file of the wrong size exits with 2, one that cannot be opened with 1.
            EXPECT_EQ(error.exitCode(), 2);
            EXPECT_EQ(std::string(error.what()), path + ": size " + std::to_string(size) + " is not a multiple of 1152 bytes");
        }
    }
}

TEST(WaveformFile, AMissingFileIsNamed) {
    try {
        WaveformFile file("/nonexistent/capture.u8");
        ADD_FAILURE() << "opened";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.exitCode(), 1);
        EXPECT_NE(std::string(error.what()).find("'/nonexistent/capture.u8'"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace tallix

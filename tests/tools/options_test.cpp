/*
 * Feeds argument lists to parseCommand and checks the outcome without rendering anything. A good
 * command line yields options; otherwise options is empty and the caller has a text and an exit
 * code, 0 for help and version and 2 for a mistake. Messages are compared word for word, since
 * they are what the user sees. The help text is checked too, for its width, its wrapping and an
 * example with each option listed here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tools/common/command_line.h"
#include "options.h"
#include "tallix_version.h"

namespace tallix {
namespace {

// Both sides run from 1 to 8192 and the x may be a capital. Signs, fractions, spaces and anything
// left over after the second number are refused, not skipped.
TEST(Options, SizesAreWholeNumbersInRange) {
    const struct {
        const char* text;
        bool valid;
        int width, height;
    } cases[] = {
        {"175x90", true, 175, 90},  {"1920x1080", true, 1920, 1080}, {"1X1", true, 1, 1},    {"8192x8192", true, 8192, 8192},
        {"0x90", false, 0, 0},      {"175x0", false, 0, 0},          {"8193x10", false, 0, 0}, {"175", false, 0, 0},
        {"175x", false, 0, 0},      {"x90", false, 0, 0},            {"-5x9", false, 0, 0},   {"17.5x9", false, 0, 0},
        {"175x90x2", false, 0, 0},  {" 175x90", false, 0, 0},        {"abcxdef", false, 0, 0}, {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto size = parseSize(c.text);
        // Ends the test on a mismatch, since size is dereferenced below. The zeros in the invalid
        // rows are placeholders and are not compared.
        ASSERT_EQ(size.has_value(), c.valid) << c.text;
        if (!c.valid) continue;
        EXPECT_EQ(size->width, c.width) << c.text;
        EXPECT_EQ(size->height, c.height) << c.text;
    }
}

TEST(Options, DefaultsAreThePluginsPicture) {
    const ParsedCommand command = parseCommand({"song.flac", "-o", "song.mp4"});
    ASSERT_TRUE(command.options);
    // A reference into command, which therefore has to stay alive as long as o is used.
    const Options& o = *command.options;
    EXPECT_EQ(o.song, "song.flac");
    EXPECT_EQ(o.videoPath, "song.mp4");
    EXPECT_EQ(o.fps, 40);
    EXPECT_EQ(o.size.width, 175);
    EXPECT_EQ(o.size.height, 90);
    EXPECT_EQ(o.block(), 2);  // 350x180
    // The default number of jobs may differ between machines, so only its lower bound is checked.
    EXPECT_GE(o.jobs, 1);
    EXPECT_FALSE(o.frames || o.seconds);
}

// The block is a base times the scale. The base is 2 for the standard size and 1 once a size is
// given, so a scale of 3 alone makes 6 while 320x200 at a scale of 2 makes 2.
TEST(Options, SizeGivesOnePixelPerSampleAndScaleMultiplies) {
    const struct {
        std::vector<std::string> args;
        int block;
    } cases[] = {
        {{"--checksums"}, 2},
        {{"--checksums", "--scale", "3"}, 6},
        {{"--checksums", "--size", "320x200"}, 1},
        {{"--checksums", "--size", "320x200", "--scale", "2"}, 2},
    };
    for (const auto& c : cases) {
        const ParsedCommand command = parseCommand(c.args);
        ASSERT_TRUE(command.options) << command.text;
        EXPECT_EQ(command.options->block(), c.block);
    }
}

TEST(Options, BadCommandLinesGiveTheUsageAndStatus2) {
    // All rows but the first ask for checksums, so that having nothing to write cannot be the
    // reason they fail.
    const std::vector<std::vector<std::string>> cases = {
        {},                                            // nothing to write
        {"--size", "0x0", "--checksums"},
        {"--size", "big", "--checksums"},
        {"--fps", "0", "--checksums"},
        {"--jobs", "0", "--checksums"},
        {"--frames", "10", "--seconds", "2", "--checksums"},
        {"song.wav", "--waveform", "w.u8", "--checksums"},
        {"--no-such-option", "--checksums"},
        {"a.wav", "b.wav", "--checksums"},
        {"--scale", "many", "--checksums"},
        {"--size", "8192x100", "--scale", "3", "--checksums"},  // 24576 pixels wide
    };
    for (const auto& args : cases) {
        const ParsedCommand command = parseCommand(args);
        EXPECT_FALSE(command.options) << testing::PrintToString(args);
        EXPECT_EQ(command.exitCode, 2) << testing::PrintToString(args);
        // The prefix is 15 characters long with its space. The message comes first and the usage
        // follows somewhere after it.
        EXPECT_EQ(command.text.compare(0, 15, "tallix-render: "), 0) << command.text;
        EXPECT_NE(command.text.find("Usage: tallix-render"), std::string::npos) << command.text;
    }
}

TEST(Options, VersionIsTheProjectsOne) {
    for (const std::string flag : {"--version", "-V"}) {
        const ParsedCommand command = parseCommand({flag});
        // No options although nothing went wrong: a caller has to look at the exit code to tell
        // this from a mistake.
        EXPECT_FALSE(command.options) << flag;
        EXPECT_EQ(command.exitCode, 0) << flag;
        EXPECT_EQ(command.text, std::string("tallix-render ") + TALLIX_VERSION) << flag;
    }
}

// Text that is not a number of the right kind is quoted back, while a readable number outside the
// range is named as such. A whole number takes no sign, so -2 jobs is the first kind; seconds may
// be negative when read, so a start of -5 is the second. The words nan and inf count as text, not
// as numbers.
TEST(Options, NumbersAreRefusedForWhatIsWrongWithThem) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--fps", "29.97"}, "tallix-render: --fps: must be a whole number from 1 to 1000, not '29.97'\n"},
        {{"--fps", "0"}, "tallix-render: --fps: must be from 1 to 1000, not 0\n"},
        {{"--jobs", "-2"}, "tallix-render: --jobs: must be a whole number from 1 to 1024, not '-2'\n"},
        {{"--frames", "1e3"}, "tallix-render: --frames: must be a whole number from 1 to 100000000, not '1e3'\n"},
        {{"--seconds", "nan"}, "tallix-render: --seconds: must be a number of seconds from 0.001 to 1000000, not 'nan'\n"},
        {{"--seconds", "inf"}, "tallix-render: --seconds: must be a number of seconds from 0.001 to 1000000, not 'inf'\n"},
        {{"--seconds", "0"}, "tallix-render: --seconds: must be from 0.001 to 1000000 seconds, not 0\n"},
        {{"--start", "-5"}, "tallix-render: --start: must be from 0 to 1000000 seconds, not -5\n"},
        {{"--start", "12s"}, "tallix-render: --start: must be a number of seconds from 0 to 1000000, not '12s'\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // Added last, so that each option under test keeps the value that follows it.
        args.push_back("--checksums");
        const ParsedCommand command = parseCommand(args);
        EXPECT_FALSE(command.options) << c.message;
        EXPECT_EQ(command.exitCode, 2) << c.message;
        // Only the beginning is compared, because more text may follow the message.
        EXPECT_EQ(command.text.substr(0, c.message.size()), c.message);
    }
    // The counterpart to the refusals: fractions of a second are accepted, even below one.
    ASSERT_TRUE(parseCommand({"--start", "2.5", "--seconds", "0.5", "--fps", "25", "--checksums"}).options);
}

// An option that lacks its value stands at the end of its row, where no later argument could be
// taken for that value.
TEST(Options, TheParsersMistakesReadAsTheToolsOwn) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--bogus", "--checksums"}, "tallix-render: unknown option --bogus; see --help\n"},
        {{"a.wav", "b.wav", "--checksums"}, "tallix-render: unexpected argument 'b.wav'; see --help\n"},
        {{"--checksums", "--jobs"}, "tallix-render: --jobs needs a value; see --help\n"},
        {{"--frames", "3", "--seconds", "2", "--checksums"}, "tallix-render: --frames and --seconds cannot be given together\n"},
    };
    for (const auto& c : cases) {
        const ParsedCommand command = parseCommand(c.args);
        EXPECT_EQ(command.exitCode, 2) << c.message;
        EXPECT_EQ(command.text.substr(0, c.message.size()), c.message);
    }
}

TEST(Options, HelpFitsTheWidthAndSaysNothingOfWhatExcludesWhat) {
    const std::string help = parseCommand({"--help"}).text;
    std::istringstream lines(help);
    // 80 columns under ctest; a terminal's own width where one runs it by hand.
    const std::size_t width = static_cast<std::size_t>(helpWidth());
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), width) << line;
    EXPECT_EQ(help.find("Excludes"), std::string::npos) << help;
    EXPECT_NE(help.find("\n                                  "), std::string::npos) << "continuations under the descriptions";
    // A long line breaks between words, under its description's column.
    EXPECT_EQ(wrapToWidth("  --x  one two three four five six seven eight nine", 40),
              "  --x  one two three four five six seven\n       eight nine");
    // "E.g." would still fit, ending at column 39, but it moves down so that it is not parted from
    // the example it introduces.
    EXPECT_EQ(wrapToWidth("  --x  one two three four five six E.g. --x 4", 40),
              "  --x  one two three four five six\n       E.g. --x 4");
    EXPECT_EQ(wrapToWidth("short", 18), "short");
}

TEST(Options, HelpDocumentsEveryOptionWithAnExample) {
    const ParsedCommand command = parseCommand({"--help"});
    EXPECT_FALSE(command.options);
    EXPECT_EQ(command.exitCode, 0);
    // Each option's entry: its line and the continuation lines under it.
    std::vector<std::string> entries;
    std::istringstream help(command.text);
    for (std::string line; std::getline(help, line);) {
        // Two spaces and a dash open an entry, and four spaces continue it. Other lines, such as
        // headings, belong to no entry.
        if (line.compare(0, 3, "  -") == 0) {
            entries.push_back(line);
        } else if (!entries.empty() && line.compare(0, 4, "    ") == 0) {
            // The indentation is kept when lines are joined, so words on either side of a break
            // stay apart.
            entries.back() += line;
        }
    }
    // The space after each name keeps "--out " from being found in "--output ".
    for (const std::string option : {"--waveform ", "--output ", "--out ", "--contact-sheet ", "--checksums ", "--size ",
                                     "--scale ", "--fps ", "--frames ", "--seconds ", "--start ", "--jobs ", "--quiet ",
                                     "--debug-log ", "--version "}) {
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [&option](const std::string& e) { return e.find(option) != std::string::npos; });
        // Must end the test when nothing was found, since the end iterator cannot be dereferenced
        // on the next line.
        ASSERT_NE(entry, entries.end()) << option;
        EXPECT_NE(entry->find("E.g. -"), std::string::npos) << *entry;
    }
}

}  // namespace
}  // namespace tallix

// tallix-live's concepts in-process: the newest samples, the picture's place
// in the window, frames traced across threads, the sources offered.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "live_window.h"
#include "newest_samples.h"
#include "frame/color_buffer.h"
#include "frame/screen_color.h"
#include "play_clock.h"
#include "song_stream.h"
#include "test_support.h"
#include <sndfile.h>
#include "pulse_sources.h"
#include "tools/common/row_workers.h"
#include "tools/common/tool_error.h"
#include "tracer/trace_log.h"

namespace tallix {
namespace {

TEST(NewestSamples, KeepsTheLast576AsTheBytesThePluginSees) {
    NewestSamples samples;
    Waveform out;
    samples.copyTo(out);
    for (int i = 0; i < 576; ++i) ASSERT_EQ(out[0][i] | out[1][i], 0) << i;

    // 1000 stereo frames: left 256 x i, right -256 x i (high bytes i and -i).
    std::vector<short> stereo;
    for (int i = 0; i < 1000; ++i) {
        stereo.push_back(static_cast<short>(256 * (i % 128)));
        stereo.push_back(static_cast<short>(-256 * (i % 128)));
    }
    samples.push(stereo.data(), 300, 2);
    samples.push(stereo.data() + 600, 700, 2);
    EXPECT_EQ(samples.total(), 1000);
    samples.copyTo(out);
    for (int i = 0; i < 576; ++i) {
        const int n = (1000 - 576 + i) % 128;
        ASSERT_EQ(out[0][i], n) << i;
        ASSERT_EQ(out[1][i], static_cast<std::uint8_t>(-n)) << i;
    }

    // Mono feeds both channels; silence pushes zeros and counts time.
    const short mono[2] = {0x7F00, -0x8000};
    samples.push(mono, 2, 1);
    samples.pushSilence(10000);
    EXPECT_EQ(samples.total(), 11002);
    samples.copyTo(out);
    for (int i = 0; i < 576; ++i) ASSERT_EQ(out[0][i] | out[1][i], 0) << i;
    samples.push(mono, 2, 1);
    samples.copyTo(out);
    EXPECT_EQ(out[0][574], 0x7F);
    EXPECT_EQ(out[1][574], 0x7F);
    EXPECT_EQ(out[0][575], 0x80);
    EXPECT_EQ(out[1][575], 0x80);
}

TEST(PlayClock, RunsAtTheSongsRateStandsStillWhilePausedAndResumesWhereItStood) {
    using namespace std::chrono_literals;
    const PlayClock::Clock::time_point t0{};
    PlayClock clock(48000);
    clock.set(1000.0, t0);
    EXPECT_DOUBLE_EQ(clock.frameAt(t0 + 500ms), 25000.0);
    clock.stop(t0 + 500ms);
    EXPECT_DOUBLE_EQ(clock.frameAt(t0 + 10s), 25000.0);
    clock.run(t0 + 10s);
    clock.run(t0 + 11s);  // running already: no jump
    EXPECT_DOUBLE_EQ(clock.frameAt(t0 + 10250ms), 37000.0);
    // A new word from the output sets it, running or not.
    clock.set(-4800.0, t0 + 20s);
    EXPECT_DOUBLE_EQ(clock.frameAt(t0 + 20100ms), 0.0);
}

// A song longer than the stretch held: what is copied is the file's, from
// the start, after a jump far ahead, and back again.
TEST(SongStream, HoldsAStretchOfTheSongAndGoesWhereThePlayerJumps) {
    const test::TempDir dir;
    const int rate = 8000;
    std::vector<short> samples;
    for (int i = 0; i < rate * 45; ++i) {
        samples.push_back(static_cast<short>(i % 30011));
        samples.push_back(static_cast<short>(-(i % 29989)));
    }
    test::writeSound(dir.file("song.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, samples);
    SongStream stream(std::make_unique<SoundFile>(dir.file("song.wav")));
    EXPECT_EQ(stream.length(), rate * 45);
    std::vector<short> out(2 * 1000);
    for (const long long at : {0LL, 3LL * rate, 40LL * rate + 17, 2LL * rate, 44LL * rate + 500}) {
        // The player asks, the decoder goes there, and the frames are there.
        stream.copy(at, 1000, out.data(), true);
        stream.waitFor(at, 1000, 5000);
        const long long have = stream.copy(at, 1000, out.data(), true);
        const long long expected = std::min(1000LL, 45LL * rate - at);
        ASSERT_EQ(have, expected) << at;
        for (long long i = 0; i < 2 * have; ++i) ASSERT_EQ(out[i], samples[2 * at + i]) << at << " + " << i;
        for (long long i = 2 * have; i < 2000; ++i) ASSERT_EQ(out[i], 0) << at << " + " << i;  // past the end: silence
    }
}

TEST(PictureRect, WholeNumberScalesCentredWithBlackBars) {
    struct Case {
        FrameSize output, picture;
        PictureRect expected;
    };
    const Case cases[] = {
        {{350, 180}, {175, 90}, {0, 0, 350, 180}},       // the plug-in's 2 x 2 blocks
        {{351, 181}, {175, 90}, {0, 0, 350, 180}},
        {{1920, 1080}, {175, 90}, {85, 90, 1750, 900}},  // 10 x: the width is the limit
        {{700, 1000}, {175, 90}, {0, 320, 700, 360}},    // a tall window: bars above and below
        {{100, 50}, {175, 90}, {-37, -20, 175, 90}},     // smaller than the picture: at least 1 x
        {{1280, 720}, {1280, 720}, {0, 0, 1280, 720}},   // the detail mode fills the window
    };
    for (const Case& c : cases) {
        const PictureRect r = pictureRect(c.output, c.picture);
        EXPECT_EQ(r.x, c.expected.x) << c.output.width << "x" << c.output.height;
        EXPECT_EQ(r.y, c.expected.y) << c.output.width << "x" << c.output.height;
        EXPECT_EQ(r.width, c.expected.width) << c.output.width << "x" << c.output.height;
        EXPECT_EQ(r.height, c.expected.height) << c.output.width << "x" << c.output.height;
    }
}

TEST(RowWorkers, TheSameImageForEveryThreadCount) {
    setTraceLog(nullptr);
    Waveform waveform;
    for (int j = 0; j < 576; ++j) {
        waveform[0][j] = static_cast<unsigned char>((j % 2) ? 0x40 : 0xC0);
        waveform[1][j] = static_cast<unsigned char>((j % 5) ? 0x20 : 0xE0);
    }
    OrbitAngles angles;
    for (int i = 0; i < 37; ++i) angles.advance();
    // Odd sizes: fewer rows than threads, rows not a multiple of the tiles
    // or of the bands the threads take in turn, more bands than threads.
    for (const FrameSize size : {FrameSize{175, 90}, FrameSize{203, 61}, FrameSize{64, 3}, FrameSize{96, 230}}) {
        const int samples = size.width * size.height;
        std::vector<Rgb> expected(samples);
        renderFrame(waveform, angles, expected.data(), size);
        const std::vector<std::uint8_t> expectedPixels = screenPixels(expected.data(), size.width, size.height, 1);
        for (const int threads : {1, 2, 3, 5, 8}) {
            RowWorkers workers(threads);
            std::vector<Rgb> image(samples, Rgb{-1, -1, -1});
            workers.render(waveform, angles, image.data(), size);
            // Twice: the threads are reused from frame to frame; the second
            // time with the screen's pixels, made row by row as they go.
            std::vector<std::uint8_t> pixels(expectedPixels.size(), 7);
            workers.render(waveform, angles, image.data(), size, pixels.data());
            EXPECT_EQ(colorBufferChecksum(image.data(), samples), colorBufferChecksum(expected.data(), samples))
                << size.width << "x" << size.height << ", " << threads << " threads";
            EXPECT_EQ(pixels, expectedPixels) << size.width << "x" << size.height << ", " << threads << " threads";
        }
    }
}

TEST(ServerSources, TheDefaultMonitorIsMarkedAndChosen) {
    ServerSources server;
    server.sources = {{"alsa_input.mic", "Microphone"}, {"speakers.monitor", "Monitor of Speakers"}};
    server.defaultMonitor = "speakers.monitor";
    EXPECT_EQ(sourceListing(server),
              "  alsa_input.mic    Microphone\n"
              "* speakers.monitor  Monitor of Speakers\n"
              "Marked *: the default, the monitor of the default output (what the desktop plays).");
    EXPECT_EQ(sourceTitle(server, "speakers.monitor"), "Monitor of Speakers (speakers.monitor)");
    EXPECT_EQ(sourceTitle(server, "elsewhere"), "elsewhere");
    EXPECT_EQ(chooseSource(server, ""), "speakers.monitor");
    EXPECT_EQ(chooseSource(server, "alsa_input.mic"), "alsa_input.mic");
    try {
        chooseSource(server, "nope");
        FAIL();
    } catch (const ToolError& error) {
        EXPECT_EQ(error.exitCode(), 1);
        EXPECT_NE(std::string(error.what()).find("no capture source named 'nope'"), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("alsa_input.mic    Microphone"), std::string::npos);
    }
    // An output's name for its monitor: the message says which to give.
    try {
        chooseSource(server, "speakers");
        FAIL();
    } catch (const ToolError& error) {
        EXPECT_NE(std::string(error.what()).find("no capture source named 'speakers' (for what that output plays, "
                                                 "--source speakers.monitor)"),
                  std::string::npos)
            << error.what();
    }
    server.defaultMonitor.clear();
    EXPECT_THROW(chooseSource(server, ""), ToolError);
    EXPECT_EQ(chooseSource(server, "speakers.monitor"), "speakers.monitor");
}

}  // namespace
}  // namespace tallix

/*
 * Runs programs for the tests and moves pictures, bytes and sound between memory and files. The
 * run and start functions all end in one spawn helper, which sends a child's output to hidden
 * files in a directory; waitTool then reaps the child and reads those files back, so it needs the
 * same directory. The blocking runs keep them in a temporary directory of their own. The two
 * polling functions let a test act while a started process is still at work.
 */
#include "test_support.h"

#include <fcntl.h>
#include <png.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tallix::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tallix-render-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so the path is taken from the pattern
    // after the call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // With an error code, a failed removal does not throw out of the destructor.
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Builds the child's whole environment: the inherited entries whose names are not overridden, then
// the overrides.
std::vector<std::string> environment(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // The '=' is compared too, so that a name matches as a whole: an override "PATHS=x" leaves
        // an inherited "PATH=/bin" alone, as its first five characters are not "PATH=".
        const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                          [&name](const std::string& o) { return o.compare(0, name.size() + 1, name + "=") == 0; });
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

// The pointers borrow the strings' own storage, so the strings must outlive them unchanged. The
// null at the end is where posix_spawn stops reading.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Starts the program without waiting; the caller must pass the pid and the same `dir` to waitTool.
// The program is given by path, as posix_spawn does not search PATH.
int spawn(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
          const std::string& dir, const ToolStreams& streams = {}) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = environment(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, streams.input.c_str(), O_RDONLY, 0);
    int fds[2] = {-1, -1};
    if (streams.closedOutput) {
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        // With no read end left in either process, the tool's first write to standard output fails
        // with a broken pipe.
        close(fds[0]);  // the reader is gone before the tool writes
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir + "/.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir + "/.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers(argv).data(), pointers(envp).data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end, still -1 when output goes to a file. It is closed before
    // the error check so that a failed start leaks nothing.
    if (fds[1] >= 0) close(fds[1]);
    if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int startTool(const std::vector<std::string>& args, const std::string& dir, const std::vector<std::string>& env,
              const std::string& input) {
    ToolStreams streams;
    streams.input = input;
    return spawn(TALLIX_RENDER_BINARY, args, env, dir, streams);
}

int startProgram(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::string& dir) {
    return spawn(program, args, env, dir);
}

ToolResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env) {
    const TempDir io;
    return waitTool(spawn(program, args, env, io.path()), io.path());
}

// Blocks until the child ends. A child that exits gives its own code, one killed by signal 9 gives
// 137.
ToolResult waitTool(int pid, const std::string& dir) {
    int status = 0;
    waitpid(pid, &status, 0);
    ToolResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // After a run with closed output there is no such file: reading it gives an empty string, and
    // removing it below is no error.
    result.out = readText(dir + "/.stdout");
    result.err = readText(dir + "/.stderr");
    fs::remove(dir + "/.stdout");
    fs::remove(dir + "/.stderr");
    return result;
}

ToolResult runTool(const std::vector<std::string>& args, const std::vector<std::string>& env, const ToolStreams& streams) {
    const TempDir io;
    // The result is complete before `io` goes out of scope and takes the captured files with it.
    return waitTool(spawn(TALLIX_RENDER_BINARY, args, env, io.path(), streams), io.path());
}

std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
    return out;
}

bool waitUntilRendering(const TempDir& dir) {
    // 6000 rounds of 10 ms make the minute.
    for (int i = 0; i < 6000; ++i) {
        for (const std::string& name : dir.names()) {
            // 15 is the length of the prefix. The directory must also hold something, since it may
            // exist before its first frame does.
            if (name.compare(0, 15, ".tallix-render-") == 0 && fs::is_directory(dir.file(name)) && !fs::is_empty(dir.file(name))) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool waitUntilHoldingFileIn(int pid, const std::string& dir) {
    // Links under /proc show resolved paths, so the directory is resolved too. The closing slash
    // keeps "/tmp/a" from matching files in "/tmp/ab".
    const std::string folder = fs::canonical(dir).string() + "/";
    for (int i = 0; i < 6000; ++i) {
        std::error_code error;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            // A descriptor closed since the listing gives an empty path, which does not match.
            if (fs::read_symlink(fd.path(), error).string().compare(0, folder.size(), folder) == 0) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

Picture readPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Picture picture;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) throw std::runtime_error("cannot read " + path);
    // Set between the two libpng calls: it decides both the buffer size below, three bytes a
    // pixel, and what the final read converts to.
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) {
        throw std::runtime_error("cannot decode " + path);
    }
    return picture;
}

std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeSound(const std::string& path, int format, int sampleRate, int channels, const std::vector<short>& interleaved) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    // libsndfile counts frames, one sample for each channel: 1000 stereo samples are 500 frames.
    const auto frames = static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(channels));
    const int subtype = format & SF_FORMAT_SUBMASK;
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG || subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) {
        std::vector<float> samples(interleaved.size());
        // Maps the 16-bit range to -1.0 up to just below 1.0: 16384 becomes 0.5.
        std::transform(interleaved.begin(), interleaved.end(), samples.begin(), [](short s) { return s / 32768.0f; });
        sf_writef_float(file, samples.data(), frames);
    } else {
        sf_writef_short(file, interleaved.data(), frames);
    }
    sf_close(file);
}

}  // namespace tallix::test

#include "tools/common/song.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/common/stop_signal.h"
#include "tools/common/tool_error.h"

namespace tallix {

namespace {

std::string temporaryDirectory() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// A file without a name in the temporary directory, open for reading and
// writing.
int unnamedWorkingFile() {
    const std::string dir = temporaryDirectory();
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // File systems without O_TMPFILE: a name, removed at once.
    std::string pattern = dir + "/tallix-song-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) throw ToolError(1, "cannot create a working file in " + dir + ": " + std::strerror(errno));
    unlink(name.data());
    return fd;
}

void writeAll(int fd, const char* data, std::size_t size, const std::string& name) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t written = write(fd, data + done, size - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            throw ToolError(1, "cannot copy " + name + " into a working file in " + temporaryDirectory() + ": " +
                                   std::strerror(errno));
        }
        done += static_cast<std::size_t>(written);
    }
}

// Copies what `in` gives until its end. The waits are a tenth of a second at
// a time, so that a stop signal ends them; `in` may be non-blocking.
void copyAll(int in, int out, const std::string& name) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        throwIfStopped("reading " + name);
        pollfd ready{in, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        const ssize_t got = read(in, buffer.data(), buffer.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got < 0) throw ToolError(1, "cannot read " + name + ": " + std::strerror(errno));
        if (got == 0) return;
        writeAll(out, buffer.data(), static_cast<std::size_t>(got), name);
    }
}

}  // namespace

Song::Song(const std::string& argument) : name_(argument == "-" ? "standard input" : argument), path_(argument) {
    int in = STDIN_FILENO;
    std::string quoted = name_;
    if (argument != "-") {
        struct stat status {};
        // Regular files, and what is not there or is a folder (SoundFile
        // says which), are opened where they are.
        if (stat(argument.c_str(), &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) return;
        quoted = "'" + argument + "'";
        // Not blocking: opening a FIFO would otherwise wait, deaf to Ctrl-C,
        // until a writer opens it. Its data is waited for by poll.
        in = ::open(argument.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (in < 0) throw ToolError(1, "cannot read " + quoted + ": " + std::strerror(errno));
    }
    const auto closeInput = [in] {
        if (in != STDIN_FILENO) close(in);
    };
    try {
        copy_ = unnamedWorkingFile();
        copyAll(in, copy_, quoted);
    } catch (...) {
        closeInput();
        if (copy_ >= 0) close(copy_);
        throw;
    }
    closeInput();
    path_ = "/proc/self/fd/" + std::to_string(copy_);
}

Song::~Song() {
    if (copy_ >= 0) close(copy_);
}

std::unique_ptr<SoundFile> Song::open() const { return std::make_unique<SoundFile>(path_, name_); }

}  // namespace tallix

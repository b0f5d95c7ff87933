#include "pending_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "scratch_file.h"
#include "stale_temporaries.h"
#include "tools/common/tool_error.h"

namespace tallix {

namespace fs = std::filesystem;

namespace {

void makeParent(const fs::path& path) {
    const fs::path parent = path.parent_path();
    if (parent.empty()) return;
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) throw ToolError(1, "cannot create '" + parent.string() + "': " + error.message());
}

// A fresh hidden name beside `path`: ".NAME.tmp-PID-N". The caller creates
// it exclusively and asks again if it was taken.
std::string tempName(const fs::path& path, int attempt) {
    const fs::path name = "." + path.filename().string() + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    return (path.parent_path() / name).string();
}

std::string tempPrefix(const fs::path& path) { return "." + path.filename().string() + ".tmp-"; }

// A device, FIFO or socket: written in place, never renamed over.
bool isSpecialFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

}  // namespace

std::string followSymlinks(const std::string& path) {
    fs::path current(path);
    // As many links as the kernel follows; a loop ends as a name to fail on.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(current, error))) break;
        const fs::path target = fs::read_symlink(current, error);
        if (error) break;
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return current.string();
}

PendingFile::PendingFile(const std::string& path) : path_(path) {
    if (fs::path(path).filename().empty()) throw ToolError(2, "'" + path + "' names a directory, not a file");
    if (path == "-" || isSpecialFile(path)) {
        scratch_ = std::make_unique<ScratchFile>(path == "-" ? "" : fs::path(path).extension().string());
        tempPath_ = scratch_->path();
        // Standard output by another name is written through the descriptor
        // already open: a socket there cannot be opened again by name.
        struct stat named {};
        struct stat out {};
        if (stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 && named.st_dev == out.st_dev &&
            named.st_ino == out.st_ino) {
            path_ = "-";
        }
        return;
    }
    path_ = followSymlinks(path);
    const fs::path target(path_);
    makeParent(target);
    removeStaleTemporaries(target.parent_path().string(), tempPrefix(target));
    for (int attempt = 0;; ++attempt) {
        tempPath_ = tempName(target, attempt);
        const int fd = open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            return;
        }
        if (errno != EEXIST || attempt > 100) {
            const std::string reason = std::strerror(errno);
            tempPath_.clear();
            throw ToolError(1, "cannot write '" + path + "': " + reason);
        }
    }
}

PendingFile::~PendingFile() {
    if (!committed_ && !scratch_ && !tempPath_.empty()) unlink(tempPath_.c_str());
}

void PendingFile::copyInto(int fd, const std::string& name) {
    const int in = open(tempPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw ToolError(1, "cannot read '" + tempPath_ + "': " + std::strerror(errno));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t written = write(fd, buffer + done, static_cast<std::size_t>(got - done));
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) {
                const int reason = errno;
                close(in);
                if (reason == EPIPE) throw OutputClosed();
                throw ToolError(1, "cannot write '" + name + "': " + std::strerror(reason));
            }
            done += written;
        }
    }
    close(in);
}

void PendingFile::commit() {
    if (path_ == "-") {
        copyInto(STDOUT_FILENO, "standard output");
        committed_ = true;
        return;
    }
    if (scratch_) {
        // Opened only now: a FIFO's open waits for its reader.
        const int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) throw ToolError(1, "cannot write '" + path_ + "': " + std::strerror(errno));
        try {
            copyInto(fd, path_);
        } catch (...) {
            close(fd);
            throw;
        }
        if (close(fd) != 0) throw ToolError(1, "cannot write '" + path_ + "': " + std::strerror(errno));
        committed_ = true;
        return;
    }
    if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
        throw ToolError(1, "cannot write '" + path_ + "': " + std::strerror(errno));
    }
    committed_ = true;
}

PendingDirectory::PendingDirectory(const std::string& path) : path_(path) {
    fs::path target(path);
    if (target.filename().empty()) target = target.parent_path();  // "out/" names "out"
    std::error_code error;
    if (fs::exists(target, error) && !fs::is_directory(target, error)) {
        throw ToolError(1, "cannot write frames to '" + path + "': it exists and is not a directory");
    }
    makeParent(target);
    removeStaleTemporaries(target.parent_path().string(), tempPrefix(target));
    for (int attempt = 0;; ++attempt) {
        tempPath_ = tempName(target, attempt);
        if (mkdir(tempPath_.c_str(), 0777) == 0) break;
        if (errno != EEXIST || attempt > 100) {
            const std::string reason = std::strerror(errno);
            tempPath_.clear();
            throw ToolError(1, "cannot write frames to '" + path + "': " + reason);
        }
    }
    path_ = target.string();
}

PendingDirectory::~PendingDirectory() {
    if (committed_ || tempPath_.empty()) return;
    std::error_code ignored;
    fs::remove_all(tempPath_, ignored);
}

void PendingDirectory::commit() {
    std::error_code error;
    if (!fs::exists(path_, error)) {
        if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
            throw ToolError(1, "cannot write frames to '" + path_ + "': " + std::strerror(errno));
        }
        committed_ = true;
        return;
    }
    // Frames of an earlier, longer run would otherwise linger past the end.
    for (const auto& entry : fs::directory_iterator(path_, error)) {
        if (isFrameFileName(entry.path().filename().string())) fs::remove(entry.path(), error);
    }
    for (const auto& entry : fs::directory_iterator(tempPath_)) {
        const fs::path target = fs::path(path_) / entry.path().filename();
        if (std::rename(entry.path().c_str(), target.c_str()) != 0) {
            throw ToolError(1, "cannot write '" + target.string() + "': " + std::strerror(errno));
        }
    }
    fs::remove(tempPath_, error);
    committed_ = true;
}

std::string frameFileName(long long number, int digits) {
    char name[48];
    std::snprintf(name, sizeof name, "frame-%0*lld.png", digits, number);
    return name;
}

bool isFrameFileName(const std::string& name) {
    const std::string prefix = "frame-";
    const std::string suffix = ".png";
    if (name.size() < prefix.size() + 4 + suffix.size()) return false;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size() - suffix.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

}  // namespace tallix

#include "pending_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tool_error.h"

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

}  // namespace

PendingFile::PendingFile(const std::string& path) : path_(path) {
    const fs::path target(path);
    if (target.filename().empty()) throw ToolError(2, "'" + path + "' names a directory, not a file");
    makeParent(target);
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
    if (!committed_ && !tempPath_.empty()) unlink(tempPath_.c_str());
}

void PendingFile::commit() {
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

std::string frameFileName(long long number) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04lld.png", number);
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

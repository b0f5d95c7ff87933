#include "locked_temporary.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tools/common/tool_error.h"

namespace tallix {

namespace fs = std::filesystem;

namespace {

// Whether `path` still names the file open as `fd`: a sweep may have removed
// it between its making and its locking.
bool stillNames(const std::string& path, int fd) {
    struct stat named {};
    struct stat open {};
    return lstat(path.c_str(), &named) == 0 && fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

// A lock needs a descriptor; one open for writing, where the file allows it,
// since NFS's locks are byte-range locks that ask for it.
int openToLock(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != EISDIR) return fd;
    return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// PREFIX, a counter and at most an extension of letters: "PREFIX3.wav".
bool isTemporaryName(const std::string& name, const std::string& prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    std::size_t at = prefix.size();
    const std::size_t digits = at;
    while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at]))) ++at;
    if (at == digits) return false;
    if (at == name.size()) return true;
    if (name[at] != '.' || at + 1 == name.size()) return false;
    return std::all_of(name.begin() + static_cast<long>(at) + 1, name.end(),
                       [](unsigned char c) { return std::isalpha(c) != 0; });
}

}  // namespace

LockedTemporary::LockedTemporary(const std::string& dir, const std::string& prefix, const std::string& suffix, Kind kind)
    : kind_(kind) {
    const std::string folder = dir.empty() ? "." : dir;
    removeStaleTemporaries(folder, prefix);
    for (int attempt = 0;; ++attempt) {
        const std::string path = folder + "/" + prefix + std::to_string(attempt) + suffix;
        int fd = -1;
        if (kind == Kind::File) {
            fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } else if (mkdir(path.c_str(), 0777) == 0) {
            fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) rmdir(path.c_str());
        }
        if (fd < 0) {
            if (errno == EEXIST && attempt < 10000) continue;
            throw ToolError(1, "cannot write in '" + folder + "': " + std::strerror(errno));
        }
        // A sweep that locked it first holds it only to remove it. Where
        // locks are not to be had, a sweep cannot take it either.
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        if (!stillNames(path, fd)) {
            close(fd);
            continue;
        }
        path_ = path;
        lock_ = fd;
        return;
    }
}

LockedTemporary::~LockedTemporary() {
    if (!kept_) {
        std::error_code ignored;
        if (kind_ == Kind::File) {
            fs::remove(path_, ignored);
        } else {
            fs::remove_all(path_, ignored);
        }
    }
    // Removed before it is let go, so that no sweep finds it unlocked.
    close(lock_);
}

void removeStaleTemporaries(const std::string& dir, const std::string& prefix) {
    std::error_code error;
    fs::directory_iterator entries(dir.empty() ? "." : dir, error);
    if (error) return;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!isTemporaryName(name, prefix)) continue;
        const std::string path = entry.path().string();
        const int fd = openToLock(path);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNames(path, fd)) {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
        close(fd);
    }
}

}  // namespace tallix

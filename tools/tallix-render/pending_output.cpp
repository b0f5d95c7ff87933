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
#include <set>
#include <system_error>
#include <vector>

#include "scratch_file.h"
#include "locked_temporary.h"
#include "tools/common/tool_error.h"

namespace tallix {

namespace fs = std::filesystem;

namespace {

// Takes away again, innermost first, the folders a run made; only empty ones go.
void removeFolders(const std::vector<std::string>& folders) {
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) rmdir(folder->c_str());
}

// Makes the folders above `path` that are missing; returns them, outermost
// first, so that a run that fails can take them away again.
std::vector<std::string> makeParent(const fs::path& path) {
    std::vector<std::string> made;
    std::vector<fs::path> missing;
    std::error_code error;
    for (fs::path folder = path.parent_path(); !folder.empty() && !fs::exists(fs::symlink_status(folder, error));
         folder = folder.parent_path()) {
        missing.push_back(folder);
        if (folder == folder.parent_path()) break;
    }
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        if (mkdir(folder->c_str(), 0777) != 0 && errno != EEXIST) {
            const std::string reason = std::strerror(errno);
            removeFolders(made);
            throw CommandLineError("cannot create '" + folder->string() + "': " + reason);
        }
        made.push_back(folder->string());
    }
    return made;
}

// Every temporary beside an output, of whatever output, shares one short
// prefix: a sweep removes any that no live run holds.
constexpr const char* kTemporaryPrefix = ".tallix-render-";

// A device, FIFO or socket: written in place, never renamed over.
bool isSpecialFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

// "cannot write in 'dir': reason": the reason alone.
std::string reasonOf(const ToolError& error) {
    const std::string message = error.what();
    const std::size_t at = message.rfind("': ");
    return at == std::string::npos ? message : message.substr(at + 3);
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
    if (fs::path(path).filename().empty()) throw CommandLineError("'" + path + "' names a directory, not a file");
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
    madeFolders_ = makeParent(target);
    try {
        temporary_ = std::make_unique<LockedTemporary>(target.parent_path().string(), kTemporaryPrefix, "",
                                                       LockedTemporary::Kind::File);
    } catch (const ToolError& error) {
        throw CommandLineError("cannot write '" + path + "': " + reasonOf(error));
    }
    tempPath_ = temporary_->path();
}

PendingFile::~PendingFile() {
    temporary_.reset();
    if (!committed_) removeFolders(madeFolders_);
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
        return;
    }
    // A file replaced keeps its mode and owner, as cp onto it would; where
    // the owner cannot be given back, the file is this user's.
    struct stat old {};
    if (stat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        chmod(tempPath_.c_str(), old.st_mode & 07777);
        if (chown(tempPath_.c_str(), old.st_uid, old.st_gid) == 0) chmod(tempPath_.c_str(), old.st_mode & 07777);
    }
    if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
        throw ToolError(1, "cannot write '" + path_ + "': " + std::strerror(errno));
    }
    temporary_->keep();
    committed_ = true;
}

PendingDirectory::PendingDirectory(const std::string& path, bool replaceFrames)
    : given_(path), replaceFrames_(replaceFrames) {
    fs::path target(path);
    if (target.filename().empty()) target = target.parent_path();  // "out/" names "out"
    // A symlink to a folder elsewhere, another disk among them: the frames
    // go where it points.
    target = followSymlinks(target.string());
    struct stat status {};
    if (stat(target.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode)) throw CommandLineError("--out " + path + " exists and is not a folder");
        // Made inside the folder, the new frames are on the file system of
        // the ones they replace, and renaming them there cannot fail across
        // a mount point.
        inside_ = true;
        makeTemporary(target);
    } else {
        madeFolders_ = makeParent(target);
        makeTemporary(target.parent_path().empty() ? fs::path(".") : target.parent_path());
    }
    path_ = target.string();
}

void PendingDirectory::makeTemporary(const fs::path& in) {
    try {
        temporary_ = std::make_unique<LockedTemporary>(in.string(), kTemporaryPrefix, "", LockedTemporary::Kind::Folder);
    } catch (const ToolError& error) {
        throw CommandLineError("cannot write frames to '" + given_ + "': " + reasonOf(error));
    }
    tempPath_ = temporary_->path();
}

PendingDirectory::~PendingDirectory() {
    temporary_.reset();
    if (!committed_) removeFolders(madeFolders_);
}

void PendingDirectory::commit() {
    if (!inside_) {
        if (std::rename(tempPath_.c_str(), path_.c_str()) == 0) {
            temporary_->keep();
    committed_ = true;
            return;
        }
        // Made by someone else while the frames were rendered: they join it.
        if (errno != EEXIST && errno != ENOTEMPTY) {
            throw ToolError(1, "cannot write frames to '" + path_ + "': " + std::strerror(errno));
        }
    }
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(tempPath_)) {
        const std::string name = entry.path().filename().string();
        const fs::path target = fs::path(path_) / name;
        if (std::rename(entry.path().c_str(), target.c_str()) != 0) {
            throw ToolError(1, "cannot write '" + target.string() + "': " + std::strerror(errno));
        }
        written.insert(name);
    }
    // Frames of an earlier, longer run, or numbered with more digits, would
    // otherwise linger beside the new set; removed only when asked for, and
    // only once the new set is complete.
    if (replaceFrames_) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(path_, error)) {
            const std::string name = entry.path().filename().string();
            if (isFrameFileName(name) && written.count(name) == 0) fs::remove(entry.path(), error);
        }
    }
    rmdir(tempPath_.c_str());
    temporary_->keep();
    committed_ = true;
}

bool holdsFrameFiles(const std::string& dir) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        if (isFrameFileName(entry.path().filename().string())) return true;
    }
    return false;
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

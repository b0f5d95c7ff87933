#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/common/checksum_line.h"  // frameNumberDigits

namespace tallix {

class LockedTemporary;
class ScratchFile;

// An output file written under a hidden temporary name beside its final one
// and renamed into place by commit(), so that a failed or interrupted run
// leaves no half-written file; never committed, it is removed. Missing
// parent directories are created, and taken away again unless committed. A symlink is followed: what it points at
// is written. A device, FIFO or socket is never replaced: the finished file
// is copied into it, and "-" copies it to standard output. Temporaries that
// a killed run left beside the file are removed (see LockedTemporary).
class PendingFile {
public:
    explicit PendingFile(const std::string& path);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& tempPath() const { return tempPath_; }
    // Throws OutputClosed when standard output's reader went away.
    void commit();

private:
    void copyInto(int fd, const std::string& name);

    std::string path_;      // the name given, or for a symlink what it points at
    std::string tempPath_;
    std::unique_ptr<LockedTemporary> temporary_;
    std::unique_ptr<ScratchFile> scratch_;  // for a device, FIFO, socket or "-"
    std::vector<std::string> madeFolders_;  // taken away again unless committed
    bool committed_ = false;
};

// A set of frames for the folder DIR. When DIR does not exist yet, they are
// written into a hidden temporary folder beside it, which commit() renames to
// DIR. When it does, they are written into a hidden temporary folder inside
// it, on the same file system as what they replace, and commit() moves them
// in; only with `replaceFrames` does it then remove the frame-*.png files of
// an earlier run that the new set does not replace. Anything else in DIR is
// left alone. Never committed, the temporary folder goes with all it holds.
// A symlink is followed: the frames go where it points.
class PendingDirectory {
public:
    PendingDirectory(const std::string& path, bool replaceFrames);
    ~PendingDirectory();
    PendingDirectory(const PendingDirectory&) = delete;
    PendingDirectory& operator=(const PendingDirectory&) = delete;

    const std::string& tempPath() const { return tempPath_; }
    void commit();

private:
    void makeTemporary(const std::filesystem::path& in);

    std::string given_;
    std::string path_;
    std::string tempPath_;
    std::unique_ptr<LockedTemporary> temporary_;
    bool replaceFrames_ = false;
    bool inside_ = false;  // DIR exists: the temporary folder is in it
    std::vector<std::string> madeFolders_;
    bool committed_ = false;
};

// Whether the folder `dir` holds a frame-*.png file.
bool holdsFrameFiles(const std::string& dir);

// Where a symlink chain ends: `path` itself when it is no symlink; a dangling
// link gives the name it points at, to be created.
std::string followSymlinks(const std::string& path);

// "frame-0001.png": frames are numbered from 1, with `digits` digits, at
// least four: the width of the run's last frame number, so that the names
// sort in frame order.
std::string frameFileName(long long number, int digits = 4);
bool isFrameFileName(const std::string& name);

}  // namespace tallix

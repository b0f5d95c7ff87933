#pragma once

#include <string>

namespace tallix {

// An output file written under a hidden temporary name beside its final one
// and renamed into place by commit(), so that a failed or interrupted run
// leaves no half-written file; never committed, it is removed. Missing
// parent directories are created.
class PendingFile {
public:
    explicit PendingFile(const std::string& path);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& tempPath() const { return tempPath_; }
    void commit();

private:
    std::string path_;
    std::string tempPath_;
    bool committed_ = false;
};

// A set of frames, written into a hidden temporary directory beside DIR.
// commit() renames it to DIR; when DIR exists already, the frame-*.png files
// of an earlier run are replaced and anything else in it is left alone.
// Never committed, the temporary directory goes with all it holds.
class PendingDirectory {
public:
    explicit PendingDirectory(const std::string& path);
    ~PendingDirectory();
    PendingDirectory(const PendingDirectory&) = delete;
    PendingDirectory& operator=(const PendingDirectory&) = delete;

    const std::string& tempPath() const { return tempPath_; }
    void commit();

private:
    std::string path_;
    std::string tempPath_;
    bool committed_ = false;
};

// "frame-0001.png": frames are numbered from 1, with at least four digits.
std::string frameFileName(long long number);
bool isFrameFileName(const std::string& name);

}  // namespace tallix

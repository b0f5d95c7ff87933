#pragma once

#include <string>

namespace tallix {

// A working file in the temporary directory ($TMPDIR, else /tmp), removed
// when the object goes. Its name, "tallix-render-PID-XXXXXX" + suffix, lets a
// later run remove it should this one be killed outright.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& suffix);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace tallix

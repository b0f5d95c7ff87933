#pragma once

#include <memory>
#include <string>

namespace tallix {

class LockedTemporary;

// A working file in the temporary directory ($TMPDIR, else /tmp), removed
// when the object goes. Named ".tallix-render-N" + suffix and locked while
// it lives, so that a later run removes it should this one be killed
// outright (see LockedTemporary).
class ScratchFile {
public:
    explicit ScratchFile(const std::string& suffix);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& path() const;

private:
    std::unique_ptr<LockedTemporary> file_;
};

}  // namespace tallix

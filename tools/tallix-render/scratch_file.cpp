#include "scratch_file.h"

#include <cstdlib>

#include "locked_temporary.h"

namespace tallix {

ScratchFile::ScratchFile(const std::string& suffix) {
    const char* dir = std::getenv("TMPDIR");
    const std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    file_ = std::make_unique<LockedTemporary>(folder, ".tallix-render-", suffix, LockedTemporary::Kind::File);
}

ScratchFile::~ScratchFile() = default;

const std::string& ScratchFile::path() const { return file_->path(); }

}  // namespace tallix

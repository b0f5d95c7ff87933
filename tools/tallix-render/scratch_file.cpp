/*
 * Creates an empty working file with a unique name and deletes it with the object. The name
 * carries this process's number, which is what the sweep at the start of the constructor goes by
 * when it clears files of processes that have ended.
 */
#include "scratch_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "stale_temporaries.h"
#include "tools/common/tool_error.h"

namespace tallix {

namespace {

constexpr const char* kPrefix = "tallix-render-";

}  // namespace

ScratchFile::ScratchFile(const std::string& suffix) {
    const char* dir = std::getenv("TMPDIR");
    const std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    removeStaleTemporaries(folder, kPrefix);
    std::string pattern = folder + "/" + kPrefix + std::to_string(getpid()) + "-XXXXXX" + suffix;
    // mkstemps writes the final name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) throw ToolError(1, "cannot create a working file '" + pattern + "': " + std::strerror(errno));
    close(fd);
    path_ = name.data();
}

ScratchFile::~ScratchFile() { unlink(path_.c_str()); }

}  // namespace tallix

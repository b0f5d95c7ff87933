/*
 * Searches the PATH directories in order and returns the first regular file that may be executed.
 */
#include "tools/common/find_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace tallix {

std::string findProgram(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry, as in "/bin::/usr/bin", means the current directory.
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        struct stat status {};
        // A directory can pass the X_OK test too, hence S_ISREG.
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

}  // namespace tallix

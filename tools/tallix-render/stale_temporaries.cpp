/*
 * Deletes entries in a folder whose names are the prefix, a process number and a dash, once that
 * process no longer exists. Errors are passed over, so a failed sweep does not stop the caller.
 */
#include "stale_temporaries.h"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace tallix {

namespace fs = std::filesystem;

// Signal 0 only tests for the process; failing with EPERM means it exists under another user, so
// only ESRCH counts as gone.
bool processIsGone(long pid) { return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

void removeStaleTemporaries(const std::string& dir, const std::string& prefix) {
    std::error_code error;
    fs::directory_iterator entries(dir.empty() ? "." : dir, error);
    if (error) return;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        std::size_t at = prefix.size();
        long pid = 0;
        // The bound keeps pid to nine digits, which fits pid_t; a longer number leaves a digit
        // where the dash must be, and the entry is skipped.
        while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at])) && pid < 100000000) {
            pid = pid * 10 + (name[at++] - '0');
        }
        if (at == prefix.size() || at >= name.size() || name[at] != '-') continue;
        if (pid == getpid() || !processIsGone(pid)) continue;
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

}  // namespace tallix

#pragma once

#include <string>

namespace tallix {

// A hidden working entry of a run, beside an output or in the temporary
// directory, named PREFIX + a counter + SUFFIX (short, so that an output's
// name may be as long as the file system allows), made exclusively, and
// locked (flock) by the process that made it for as long as the object
// lives. The lock, not a process id, tells a live run's temporaries from
// what a run killed outright (SIGKILL, a power cut) left behind: a process in
// another pid namespace or on another host sharing the folder holds its
// locks as any other does.
class LockedTemporary {
public:
    enum class Kind { File, Folder };

    // Removes first what ended runs left in `dir` under `prefix`. `suffix` is
    // empty or an extension of letters (".wav").
    LockedTemporary(const std::string& dir, const std::string& prefix, const std::string& suffix, Kind kind);
    // Removes the entry, with all it holds, unless kept; then lets go of the lock.
    ~LockedTemporary();
    LockedTemporary(const LockedTemporary&) = delete;
    LockedTemporary& operator=(const LockedTemporary&) = delete;

    const std::string& path() const { return path_; }
    // It has been renamed into place: only the lock goes.
    void keep() { kept_ = true; }

private:
    std::string path_;
    Kind kind_;
    int lock_ = -1;
    bool kept_ = false;
};

// Removes, with all they hold, the entries of `dir` named as temporaries of
// `prefix` (PREFIX + a counter + at most an extension of letters) that no
// process holds locked. Best effort: what cannot be locked or
// removed stays.
void removeStaleTemporaries(const std::string& dir, const std::string& prefix);

}  // namespace tallix

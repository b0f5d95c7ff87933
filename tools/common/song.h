#pragma once

#include <memory>
#include <string>

#include "tools/common/audio_source.h"

namespace tallix {

// The song a command line names. A regular file is read where it is, as
// often as the tool needs. Anything else (standard input as "-", a FIFO,
// `<(...)`, a device) can be read only once and not sought in, as most
// formats need: it is copied once, at construction, into a working file in
// the temporary directory ($TMPDIR, else /tmp). The copy has no name, so
// nothing of it outlives the process, however that ends. A stop signal ends
// the wait for the data (and for a FIFO's writer) at once.
class Song {
public:
    // Throws ToolError: exit status 1 when it cannot be read or copied,
    // 128 + signal when a stop signal comes while it waits.
    explicit Song(const std::string& argument);
    ~Song();
    Song(const Song&) = delete;
    Song& operator=(const Song&) = delete;

    // How messages name it: the argument, or "standard input" for "-".
    const std::string& name() const { return name_; }

    // The song decoded from its start; throws as SoundFile does.
    std::unique_ptr<SoundFile> open() const;

private:
    std::string name_;
    std::string path_;  // what is opened: the file, or the working copy
    int copy_ = -1;     // the working copy, while it lives
};

}  // namespace tallix

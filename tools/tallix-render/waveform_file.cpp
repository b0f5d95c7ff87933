#include "waveform_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "tools/common/tool_error.h"

namespace tallix {

WaveformFile::WaveformFile(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "rb")) {
    if (!file_) throw ToolError(1, "cannot open '" + path + "': " + std::strerror(errno));
    struct stat status {};
    if (fstat(fileno(file_.get()), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw ToolError(1, "cannot read '" + path + "': not a regular file");
    }
    const long long size = status.st_size;
    if (size <= 0 || size % kRecordSize != 0) {
        throw CommandLineError(path + ": size " + std::to_string(size) + " is not a multiple of " +
                               std::to_string(kRecordSize) + " bytes");
    }
    records_ = size / kRecordSize;
}

void WaveformFile::waveformAt(long long frame, Waveform& out) {
    if (frame >= records_) {
        std::memset(out, 0x80, sizeof(Waveform));
        return;
    }
    static_assert(sizeof(Waveform) == kRecordSize, "a record is one frame's waveform");
    if (fseeko(file_.get(), static_cast<off_t>(frame * kRecordSize), SEEK_SET) != 0 ||
        std::fread(out, 1, sizeof(Waveform), file_.get()) != sizeof(Waveform)) {
        throw ToolError(1, "cannot read '" + path_ + "': record " + std::to_string(frame + 1) + " is short");
    }
}

}  // namespace tallix

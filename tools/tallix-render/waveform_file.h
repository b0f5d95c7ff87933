#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "tools/common/waveform_source.h"

namespace tallix {

// A file of waveform records, one per frame: the 576 bytes of channel 0, then
// the 576 of channel 1, exactly as the host hands them to the plug-in.
class WaveformFile final : public WaveformSource {
public:
    static constexpr long long kRecordSize = 2 * 576;

    // Refuses a missing or unreadable file (exit status 1) and a size that is
    // not a positive multiple of the record (exit status 2), before anything
    // is written.
    explicit WaveformFile(const std::string& path);

    long long frameCount() const override { return records_; }
    // Frames past the last record are silent.
    void waveformAt(long long frame, Waveform& out) override;

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    std::string path_;
    std::unique_ptr<std::FILE, Closer> file_;
    long long records_ = 0;
};

}  // namespace tallix

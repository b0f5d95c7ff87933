#pragma once

#include <string>
#include <vector>

namespace vishost {

// What the host puts into the module's waveform each frame: the records of a
// file in turn (1152 bytes each: channel 0's 576 samples, then channel 1's),
// starting over at its end, or silence.
class WaveformSource {
public:
    static constexpr int kRecordBytes = 2 * 576;

    WaveformSource() = default;  // silence
    // False, with `error` set, when the file cannot be read or is not whole records.
    bool open(const std::string& path, std::string& error);

    int recordCount() const { return static_cast<int>(data_.size() / kRecordBytes); }
    void fill(int frame, unsigned char (&waveform)[2][576]) const;

private:
    std::vector<unsigned char> data_;
};

}  // namespace vishost

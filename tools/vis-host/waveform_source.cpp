/*
 * Reads a whole waveform file into memory and copies one record per frame out of it, or silence
 * while no data is held.
 */
#include "waveform_source.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace vishost {

namespace {

constexpr unsigned char kSilence = 0x80;  // the middle of unsigned 8-bit audio

}  // namespace

bool WaveformSource::open(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open the waveform file '" + path + "'";
        return false;
    }
    data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // An empty file is refused too. Clearing data_ on failure keeps it either empty or whole
    // records, so the modulo in fill() never divides by zero.
    if (data_.empty() || data_.size() % kRecordBytes != 0) {
        error = "'" + path + "' holds " + std::to_string(data_.size()) + " bytes, not whole records of " +
                std::to_string(kRecordBytes);
        data_.clear();
        return false;
    }
    return true;
}

void WaveformSource::fill(int frame, unsigned char (&waveform)[2][576]) const {
    if (data_.empty()) {
        std::memset(waveform, kSilence, sizeof waveform);
        return;
    }
    // With 2 records, frame 5 takes record 1, at byte 1152.
    const std::size_t record = static_cast<std::size_t>(frame % recordCount());
    std::memcpy(waveform, &data_[record * kRecordBytes], sizeof waveform);
}

}  // namespace vishost

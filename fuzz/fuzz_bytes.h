#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace tallix::fuzz {

// Values that break arithmetic: signed zeros, the edges of the double range,
// the tracer's own tolerances, infinities and NaN.
inline const double kSpecialValues[] = {
    0.0,    -0.0,     1.0,     -1.0,   0.5,     2.0,     1.5,      1e-7,
    -1e-7,  1e-12,    1e-300,  std::numeric_limits<double>::denorm_min(),
    1e7,    1e300,    std::numeric_limits<double>::max(),  -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN(), 3.0,
};
inline constexpr int kSpecialCount = sizeof(kSpecialValues) / sizeof(kSpecialValues[0]);
inline constexpr std::uint8_t kRawTag = 0xFF;

// Reads a fuzz input front to back; past the end every byte is 0, so any
// input, the empty one included, decodes to something.
//
// A tagged double is one tag byte, then: nothing for a special value (tag <
// kSpecialCount), 8 raw bytes for tag 0xFF (any bit pattern), otherwise 2
// bytes placing the value within the field's useful range [lo, hi]. Most
// mutations therefore give sensible scenes, a few give hostile ones.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return v;
    }

    double raw() {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(byte()) << (8 * i);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

    double value(double lo, double hi) {
        const std::uint8_t tag = byte();
        if (tag < kSpecialCount) return kSpecialValues[tag];
        if (tag == kRawTag) return raw();
        const int fraction = byte() | (byte() << 8);
        return lo + (hi - lo) * (fraction / 65535.0);
    }

    std::size_t position() const { return pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// The inverse of ByteReader, for writing seeds: values go out as a special
// tag when they are one (bit for bit), else raw, so they read back exactly.
class ByteWriter {
public:
    void byte(std::uint8_t v) { bytes_.push_back(v); }

    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    void raw(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(bits >> (8 * i)));
    }

    void value(double v) {
        for (int tag = 0; tag < kSpecialCount; ++tag) {
            if (std::memcmp(&v, &kSpecialValues[tag], sizeof v) == 0) {
                byte(static_cast<std::uint8_t>(tag));
                return;
            }
        }
        byte(kRawTag);
        raw(v);
    }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace tallix::fuzz

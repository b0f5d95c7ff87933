#include "demo_track.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tallix {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSeconds = 10.0;

// Equal-power pan: 0 is hard left, 1 hard right; at either end the other
// side is silent, and its bead stack falls.
struct Gains {
    double left;
    double right;
};

Gains pan(double position) {
    const double angle = std::clamp(position, 0.0, 1.0) * kPi / 2.0;
    return {std::cos(angle), std::sin(angle)};
}

class Mix {
public:
    Mix() : left_(frames(), 0.0), right_(frames(), 0.0) {}

    static std::size_t frames() { return static_cast<std::size_t>(kSeconds * kDemoSampleRate); }

    // A tone with a short attack and an exponential decay, on a moving pan.
    template <typename Wave, typename Pan>
    void note(double start, double length, double level, double decay, Wave wave, Pan panAt) {
        const std::size_t first = static_cast<std::size_t>(start * kDemoSampleRate);
        const std::size_t count = static_cast<std::size_t>(length * kDemoSampleRate);
        for (std::size_t i = 0; i < count && first + i < frames(); ++i) {
            const double t = static_cast<double>(i) / kDemoSampleRate;
            const double attack = std::min(1.0, t / 0.005);
            const double release = std::min(1.0, (length - t) / 0.01);
            const double envelope = level * attack * std::max(0.0, release) * std::exp(-t * decay);
            const double value = envelope * wave(t);
            const Gains g = pan(panAt(start + t));
            left_[first + i] += value * g.left;
            right_[first + i] += value * g.right;
        }
    }

    std::vector<short> interleaved() const {
        std::vector<short> out(2 * frames());
        for (std::size_t i = 0; i < frames(); ++i) {
            out[2 * i] = toSample(left_[i]);
            out[2 * i + 1] = toSample(right_[i]);
        }
        return out;
    }

private:
    static short toSample(double value) {
        return static_cast<short>(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0));
    }

    std::vector<double> left_;
    std::vector<double> right_;
};

// A fixed generator, so the noise is the same everywhere.
class Noise {
public:
    double operator()() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

private:
    std::uint32_t state_ = 0x7a11c5u;
};

double midi(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

auto sine(double frequency) {
    return [frequency](double t) { return std::sin(2.0 * kPi * frequency * t); };
}

// A sine whose pitch slides from `from` to `to` over `length` seconds.
auto glide(double from, double to, double length) {
    return [from, to, length](double t) { return std::sin(2.0 * kPi * (from * t + (to - from) * t * t / (2.0 * length))); };
}

auto fixedPan(double position) {
    return [position](double) { return position; };
}

}  // namespace

std::vector<short> demoTrack() {
    Mix mix;
    Noise noise;
    const auto noiseWave = [&noise](double) { return noise(); };

    // 0.75 s of silence first: the core at its smallest, no beads.
    // Intro, quiet: a bass pulse in the middle; on the left a line that
    // glides up, answered on the right by one gliding down. The bead stacks
    // follow the pitch, the higher the taller.
    for (int beat = 0; beat < 9; ++beat) {
        mix.note(0.75 + beat * 0.25, 0.24, 0.35, 6.0, sine(55.0), fixedPan(0.5));
    }
    mix.note(1.0, 0.9, 0.15, 0.5, glide(200.0, 1600.0, 0.9), fixedPan(0.0));
    mix.note(1.9, 0.9, 0.15, 0.5, glide(1600.0, 200.0, 0.9), fixedPan(1.0));

    // Loud: drums hard left and right in turn, a chord stab on every bar.
    for (int hit = 0; hit < 8; ++hit) {
        const double start = 3.0 + hit * 0.25;
        mix.note(start, 0.12, 0.9, 14.0, noiseWave, fixedPan(hit % 2 == 0 ? 0.0 : 1.0));
        mix.note(start, 0.2, 0.6, 10.0, sine(65.0), fixedPan(0.5));
    }
    for (int bar = 0; bar < 2; ++bar) {
        for (const int n : {76, 80, 83, 88}) mix.note(3.0 + bar, 0.45, 0.2, 4.0, sine(midi(n)), fixedPan(0.5));
    }

    // Quiet: a low pad drifting slowly from right to left.
    for (const double f : {82.4, 123.5}) {
        mix.note(5.0, 1.5, 0.22, 0.5, sine(f), [](double t) { return 1.0 - (t - 5.0) / 1.5; });
    }

    // Loud finale: a fast, high arpeggio swinging between the sides, hats on
    // both, and the bass under it.
    const int arpeggio[] = {81, 85, 88, 93, 97, 93, 88, 85};
    for (int i = 0; i < 40; ++i) {
        const double start = 6.5 + i * 0.0625;
        mix.note(start, 0.12, 0.35, 8.0, sine(midi(arpeggio[i % 8])),
                 [](double t) { return 0.5 + 0.5 * std::sin(2.0 * kPi * 0.8 * (t - 6.5)); });
    }
    mix.note(6.5, 2.5, 0.3, 0.2, glide(300.0, 2400.0, 2.5), [](double t) { return 0.1 + 0.8 * (t - 6.5) / 2.5; });
    for (int hit = 0; hit < 10; ++hit) {
        mix.note(6.5 + hit * 0.25, 0.08, 0.5, 30.0, noiseWave, fixedPan(hit % 2 == 0 ? 0.2 : 0.8));
        mix.note(6.5 + hit * 0.25, 0.24, 0.6, 6.0, sine(55.0), fixedPan(0.5));
    }

    // Closing: a chord dying away, then silence again.
    for (const int n : {57, 64, 69, 73}) mix.note(9.0, 0.7, 0.2, 5.0, sine(midi(n)), fixedPan(0.5));
    return mix.interleaved();
}

}  // namespace tallix

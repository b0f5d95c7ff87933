#pragma once

// A channel whose neighbouring differences add up to exactly 288 x level:
// full swings of 255, one remainder step, then flat. Shared by the native and
// the Windows regression checks, which must build the same waveforms.
inline void channelWithLevel(unsigned char (&channel)[576], int level) {
    int remaining = 288 * level;
    int value = 0;
    channel[0] = 0;
    for (int j = 1; j < 576; ++j) {
        const int step = remaining < 255 ? remaining : 255;
        remaining -= step;
        value = value + step <= 255 ? value + step : value - step;
        channel[j] = static_cast<unsigned char>(value);
    }
}

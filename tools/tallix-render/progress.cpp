#include "progress.h"

#include <cmath>
#include <cstdio>

namespace tallix {

namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string clockTime(double seconds) {
    const long long whole = static_cast<long long>(std::ceil(seconds));
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

}  // namespace

Progress::Progress(long long total, bool enabled)
    : total_(total), enabled_(enabled), start_(Clock::now()), lastDraw_(start_ - kRedrawInterval) {}

std::string Progress::line(long long done, long long total, double elapsed) {
    const double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
    const int filled = static_cast<int>(fraction * kBarWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), '-');

    const double fps = elapsed > 0.0 ? static_cast<double>(done) / elapsed : 0.0;
    std::string left = "--:--";
    if (done >= total) {
        left = "0:00";
    } else if (fps > 0.0) {
        left = clockTime(static_cast<double>(total - done) / fps);
    }
    char text[160];
    std::snprintf(text, sizeof text, "[%s] %lld/%lld frames  %.1f fps  %s left", bar.c_str(), done, total, fps, left.c_str());
    return text;
}

void Progress::update(long long done) {
    done_ = done;
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    if (done < total_ && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    draw(done);
}

void Progress::draw(long long done) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    // \r back to the start, \033[K clears what a longer line left behind.
    std::fprintf(stderr, "\r%s\033[K", line(done, total_, elapsed).c_str());
    std::fflush(stderr);
    drawnDone_ = done;
    drawn_ = true;
}

void Progress::finish() {
    if (!enabled_) return;
    if (done_ == total_ && drawnDone_ != done_) draw(done_);
    if (drawn_) std::fputc('\n', stderr);
    enabled_ = false;
}

}  // namespace tallix

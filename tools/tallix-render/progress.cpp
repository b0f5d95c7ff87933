/*
 * Keeps one line on standard error up to date by rewriting it in place. update() records the count
 * and, when enabled, hands it to draw() unless the last drawing is too recent; draw() measures the
 * elapsed time and has line() build the text for the current terminal width. finish() comes last:
 * it ends the line and turns further drawing off.
 */
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/common/clock_text.h"

namespace tallix {

namespace {

constexpr int kBarWidth = 30;
constexpr int kShortestBar = 5;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);


// Standard error's terminal width, else $COLUMNS, else 80.
int terminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    const char* columns = std::getenv("COLUMNS");
    // atoi gives 0 for text that is no number, which then falls through to 80.
    const int value = columns != nullptr ? std::atoi(columns) : 0;
    return value > 0 ? value : 80;
}

}  // namespace

// Setting lastDraw_ one interval back lets the first update() draw at once.
Progress::Progress(long long total, bool enabled)
    : total_(total), enabled_(enabled), start_(Clock::now()), lastDraw_(start_ - kRedrawInterval) {}

std::string Progress::line(long long done, long long total, double elapsed, int columns) {
    const double fps = elapsed > 0.0 ? static_cast<double>(done) / elapsed : 0.0;
    std::string left = "--:--";
    if (done >= total) {
        left = "0:00";
    } else if (fps > 0.0) {
        left = clockText(static_cast<long long>(std::ceil(static_cast<double>(total - done) / fps)));
    }
    char text[160];
    std::snprintf(text, sizeof text, "%lld/%lld frames  %.1f fps  %s left", done, total, fps, left.c_str());
    std::string figures = text;

    // The last column stays free: a line that fills it wraps on some terminals.
    const int room = std::max(columns - 1, 1);
    // The 3 is for the brackets and the space. With 33 characters of figures, 80 columns leave 79
    // - 33 - 3 = 43, capped at 30; 50 columns give a bar of 13; 40 give 3, too short, so only the
    // figures remain.
    const int barWidth = std::min(kBarWidth, room - static_cast<int>(figures.size()) - 3);
    if (barWidth < kShortestBar) {
        if (static_cast<int>(figures.size()) > room) figures.resize(static_cast<std::size_t>(room));
        return figures;
    }
    const double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
    const int filled = static_cast<int>(fraction * barWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(barWidth - filled), '-');
    return "[" + bar + "] " + figures;
}

void Progress::update(long long done) {
    done_ = done;
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    // The last frame is drawn however recent the previous drawing, so the bar ends on the full
    // count.
    if (done < total_ && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    draw(done);
}

void Progress::draw(long long done) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    // \r back to the start, \033[K clears what a longer line left behind.
    std::fprintf(stderr, "\r%s\033[K", line(done, total_, elapsed, terminalColumns()).c_str());
    std::fflush(stderr);
    drawnDone_ = done;
    drawn_ = true;
}

void Progress::finish() {
    if (!enabled_) return;
    // update() has already drawn a count that reached the total; this catches a total of 0 without
    // any update, where drawnDone_ is still -1.
    if (done_ == total_ && drawnDone_ != done_) draw(done_);
    if (drawn_) std::fputc('\n', stderr);
    enabled_ = false;
}

}  // namespace tallix

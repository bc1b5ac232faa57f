/*
 * Repaints a single line by returning to its start, at most about every 100 ms until the total is
 * reached. finish() then moves below it, if anything was drawn.
 */
#include "progress_line.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr qint64 kRedrawEveryMs = 100;

}  // namespace

ProgressLine::ProgressLine(qint64 totalBytes) : total_(totalBytes), enabled_(isatty(STDERR_FILENO) == 1)
{
    sinceStart_.start();
}

void ProgressLine::show(qint64 bytesDone)
{
    const qint64 nowMs = sinceStart_.elapsed();
    // A negative lastDrawnMs_ means nothing has been drawn yet, so the first call draws at once.
    if (!enabled_ || (lastDrawnMs_ >= 0 && nowMs - lastDrawnMs_ < kRedrawEveryMs && bytesDone < total_))
        return;
    lastDrawnMs_ = nowMs;
    bytesDone = std::min(bytesDone, total_);
    const double seconds = std::max(nowMs, qint64(1)) / 1000.0;
    const double bytesPerSecond = bytesDone / seconds;
    const double percent = total_ > 0 ? 100.0 * bytesDone / total_ : 100.0;
    const double secondsLeft = bytesPerSecond > 0 ? (total_ - bytesDone) / bytesPerSecond : 0.0;
    // The trailing spaces cover the end of a longer previous line, which "\r" does not erase.
    std::fprintf(stderr, "\r%lld/%lld bytes  %5.1f%%  %.1f KiB/s  %.0f s left   ", static_cast<long long>(bytesDone),
                 static_cast<long long>(total_), percent, bytesPerSecond / 1024.0, secondsLeft);
    std::fflush(stderr);
}

void ProgressLine::finish()
{
    if (enabled_ && lastDrawnMs_ >= 0)
        std::fputs("\n", stderr);
}

/*
 * Keeps a list of transfer rows and redraws them in place on standard error with terminal escape
 * sequences. add() only records a row; update() stores the new count and redraws at a limited
 * rate, and redraw() first erases what was drawn before. drawnRows_ ties these together: it holds
 * how many rows can be erased, zero meaning none. When standard error is no terminal, rows are
 * still kept but nothing is written.
 */
#include "flash/progress_board.h"

#include "text/escaped_text.h"

#include <algorithm>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define stderrIsTerminal() (_isatty(_fileno(stderr)) != 0)
#else
#include <unistd.h>
#define stderrIsTerminal() (isatty(STDERR_FILENO) == 1)
#endif

namespace {

constexpr qint64 kRedrawEveryMs = 100;
constexpr double kSecondsPerHour = 3600;

QString timeLeft(double seconds)
{
    if (seconds >= kSecondsPerHour)
        return QString::asprintf("%.1f h left", seconds / kSecondsPerHour);
    return QString::asprintf("%.0f s left", seconds);
}

}  // namespace

QString progressText(qint64 done, qint64 total, std::chrono::milliseconds elapsed, std::chrono::seconds switchOnLimit)
{
    if (done == 0 && switchOnLimit > std::chrono::seconds(0)) {
        // Rounded up, so a limit of 30 s after 29.2 s still shows 1 s; past the limit it stays at
        // 0 instead of going negative.
        const auto left = std::max(std::chrono::ceil<std::chrono::seconds>(switchOnLimit - elapsed),
                                   std::chrono::seconds(0));
        return QStringLiteral("waiting for the adapter to be switched on, %1 s left   ").arg(left.count());
    }
    // At least 1 ms, so the division below is never by zero. 2048 of 4096 bytes after 1000 ms give
    // 50.0%, 2.0 KiB/s and 1 s left.
    const double seconds = double(std::max(elapsed, std::chrono::milliseconds(1)).count()) / 1000.0;
    const double bytesPerSecond = done / seconds;
    const double percent = total > 0 ? 100.0 * done / total : 100.0;
    const double secondsLeft = bytesPerSecond > 0 ? (total - done) / bytesPerSecond : 0.0;
    return QString::asprintf("%lld/%lld bytes  %5.1f%%  %.1f KiB/s  ", static_cast<long long>(done),
                             static_cast<long long>(total), percent, bytesPerSecond / 1024.0)
           + timeLeft(secondsLeft) + QStringLiteral("   ");
}

ProgressBoard::ProgressBoard(bool nameRows) : enabled_(stderrIsTerminal()), nameRows_(nameRows) {}

ProgressBoard::~ProgressBoard()
{
    finish();
}

void ProgressBoard::finish()
{
    // The last row is drawn without a newline, so the cursor still stands on it. With the count
    // reset, a second call, such as the destructor's, adds no further newline.
    if (enabled_ && drawnRows_ > 0)
        std::fputs("\n", stderr);
    drawnRows_ = 0;
}

void ProgressBoard::add(const QString &port, qint64 totalBytes, std::chrono::seconds switchOnLimit)
{
    rows_.append(Row{port, totalBytes, switchOnLimit, 0, {}});
    rows_.last().sinceStart.start();
}

void ProgressBoard::update(const QString &port, qint64 bytesDone)
{
    Row *row = find(port);
    if (!row)
        return;
    // A caller that counts in whole packets may pass more than the total; the cap keeps the row at
    // 100%. The count is stored even when the redraw is skipped, and the first draw and a
    // completed row do not wait for the interval.
    row->done = std::min(bytesDone, row->total);
    if (!sinceDrawn_.isValid() || sinceDrawn_.elapsed() >= kRedrawEveryMs || row->done == row->total)
        redraw();
}

void ProgressBoard::remove(const QString &port)
{
    clear();
    rows_.removeIf([&](const Row &row) { return row.port == port; });
    redraw();
}

ProgressBoard::Row *ProgressBoard::find(const QString &port)
{
    for (Row &row : rows_) {
        if (row.port == port)
            return &row;
    }
    return nullptr;
}

QString ProgressBoard::text(const Row &row) const
{
    const QString line =
        progressText(row.done, row.total, std::chrono::milliseconds(row.sinceStart.elapsed()), row.switchOnLimit);
    return nameRows_ ? escapedControls(row.port, Tabs::Kept) + QStringLiteral(": ") + line : line;
}

void ProgressBoard::clear()
{
    if (!enabled_ || drawnRows_ == 0)
        return;
    // Back to the first row's start, then erase it and everything below.
    std::fputs("\r", stderr);
    // The cursor is on the last row, so three rows mean two lines up. A single row needs no move,
    // and terminals would take a count of 0 as 1.
    if (drawnRows_ > 1)
        std::fprintf(stderr, "\x1b[%dA", drawnRows_ - 1);
    std::fputs("\x1b[J", stderr);
    std::fflush(stderr);
    drawnRows_ = 0;
}

void ProgressBoard::redraw()
{
    if (!enabled_)
        return;
    clear();
    for (int i = 0; i < rows_.size(); ++i)
        std::fprintf(stderr, "%s%s", i > 0 ? "\n" : "", text(rows_[i]).toUtf8().constData());
    std::fflush(stderr);
    drawnRows_ = int(rows_.size());
    sinceDrawn_.start();
}

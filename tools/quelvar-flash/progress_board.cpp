/*
 * Keeps one row per port and repaints the block of rows with escape sequences. After a draw the
 * cursor rests at the end of the last row, and drawnRows_ records how many rows are on the screen,
 * so clear() knows how far to climb. Other output has to go between clear() and redraw().
 */
#include "progress_board.h"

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

}  // namespace

ProgressBoard::ProgressBoard(bool nameRows) : enabled_(stderrIsTerminal()), nameRows_(nameRows) {}

ProgressBoard::~ProgressBoard()
{
    finish();
}

void ProgressBoard::finish()
{
    if (enabled_ && drawnRows_ > 0)
        std::fputs("\n", stderr);
    // Zeroing the count keeps a second call, such as the destructor's, from printing another
    // newline.
    drawnRows_ = 0;
}

void ProgressBoard::add(const QString &port, qint64 totalBytes)
{
    rows_.append(Row{port, totalBytes, 0, {}});
    rows_.last().sinceStart.start();
}

void ProgressBoard::update(const QString &port, qint64 bytesDone)
{
    Row *row = find(port);
    if (!row)
        return;
    row->done = std::min(bytesDone, row->total);
    // The time limit is shared by the rows; a row that reaches its total is drawn regardless, so
    // its 100% is not skipped.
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
    const qint64 ms = row.sinceStart.elapsed();
    // At least 1 ms, so the speed never divides by zero. With 512000 of 1024000 bytes after 2000
    // ms: 50.0%, 256000 bytes a second shown as 250.0 KiB/s, 2 s left.
    const double seconds = std::max(ms, qint64(1)) / 1000.0;
    const double bytesPerSecond = row.done / seconds;
    const double percent = row.total > 0 ? 100.0 * row.done / row.total : 100.0;
    const double secondsLeft = bytesPerSecond > 0 ? (row.total - row.done) / bytesPerSecond : 0.0;
    const QString line = QString::asprintf("%lld/%lld bytes  %5.1f%%  %.1f KiB/s  %.0f s left   ",
                                           static_cast<long long>(row.done), static_cast<long long>(row.total),
                                           percent, bytesPerSecond / 1024.0, secondsLeft);
    return nameRows_ ? row.port + QStringLiteral(": ") + line : line;
}

void ProgressBoard::clear()
{
    if (!enabled_ || drawnRows_ == 0)
        return;
    // Back to the first row's start, then erase it and everything below.
    std::fputs("\r", stderr);
    // Three rows need a climb of two lines. For one row the sequence is skipped, since terminals
    // take a count of 0 as 1.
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

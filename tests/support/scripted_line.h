/*
 * Lets code that talks to a serial line run against scripted bytes and simulated time. Incoming
 * bytes wait in pending_ under the instant they are due; each look at the line moves those whose
 * time has come into buffer_, from which they are read one by one. Time passes when a wait
 * advances the shared clock, so a test of long time limits finishes at once and gives the same
 * result on every run.
 */
#pragma once

#include "device/clock.h"
#include "device/serial_line.h"

#include <QByteArray>
#include <QList>
#include <atomic>
#include <functional>
#include <map>

class FakeClock final : public Clock {
public:
    FakeClock() = default;
    // Written out because std::atomic cannot be copied; the copy starts at the other clock's
    // present time and then runs on its own.
    FakeClock(const FakeClock &other) : Clock(), now_(other.now_.load()) {}
    FakeClock &operator=(const FakeClock &other)
    {
        now_ = other.now_.load();
        return *this;
    }
    Instant now() const override { return now_.load(); }
    // Two workers' lines may share one clock, each moving it forward from its own thread.
    void advanceTo(Instant when)
    {
        Instant seen = now_.load();
        // A failed exchange reloads `seen`, so the loop ends as soon as this thread or another has
        // brought the clock to `when` or beyond. An instant already past changes nothing, and the
        // clock never runs backwards.
        while (seen < when && !now_.compare_exchange_weak(seen, when)) {
        }
    }
    Instant origin() const { return Instant{}; }
    double secondsSinceOrigin(Instant when) const { return std::chrono::duration<double>(when - origin()).count(); }

private:
    std::atomic<Instant> now_{Instant{}};
};

// A line whose far end is a script: bytes arrive at given instants of a fake clock, and an
// optional device model answers what the host writes. Waiting moves the clock, never sleeps.
class ScriptedLine final : public SerialLine {
public:
    struct Sent {
        double at;
        QByteArray frame;
    };
    using Device = std::function<void(ScriptedLine &line, const QByteArray &frame)>;

    explicit ScriptedLine(FakeClock &clock) : clock_(clock) {}

    // `seconds` counts from the clock's origin, not from now. Entries for the same instant keep
    // the order in which they were added.
    void arriveAt(double seconds, const QByteArray &bytes)
    {
        pending_.emplace(clock_.origin() + std::chrono::duration_cast<Clock::Instant::duration>(
                                               std::chrono::duration<double>(seconds)),
                         bytes);
    }
    void arriveNow(const QByteArray &bytes) { pending_.emplace(clock_.now(), bytes); }
    void answerWith(Device device) { device_ = std::move(device); }
    double elapsed() const { return clock_.secondsSinceOrigin(clock_.now()); }

    QList<Sent> sent;
    bool opened = false;

    void open(const QString &portName) override
    {
        if (portName.isEmpty())
            throw LineError("no port");
        opened = true;
    }
    void close() override { opened = false; }
    qint64 bytesWaiting() override
    {
        deliverDue();
        return buffer_.size();
    }
    char readByte() override
    {
        if (bytesWaiting() == 0)
            throw LineError("nothing to read");
        const char byte = buffer_.front();
        buffer_.remove(0, 1);
        return byte;
    }
    void write(const QByteArray &frame) override
    {
        // Recorded before the device model runs, so the frame is in `sent` by the time the model
        // queues its answer.
        sent.append({elapsed(), frame});
        if (device_)
            device_(*this, frame);
    }
    void waitForBytes(std::chrono::milliseconds limit) override
    {
        if (bytesWaiting() > 0)
            return;
        // With the clock at 1.0 s and a limit of 500 ms, bytes due at 1.2 s wake the caller at 1.2
        // s; bytes due at 2.0 s leave it waking at 1.5 s with nothing to read.
        Clock::Instant wake = clock_.now() + limit;
        if (!pending_.empty())
            wake = std::min(wake, pending_.begin()->first);
        clock_.advanceTo(wake);
    }

private:
    void deliverDue()
    {
        while (!pending_.empty() && pending_.begin()->first <= clock_.now()) {
            buffer_.append(pending_.begin()->second);
            pending_.erase(pending_.begin());
        }
    }

    FakeClock &clock_;
    std::multimap<Clock::Instant, QByteArray> pending_;
    QByteArray buffer_;
    Device device_;
};

inline QByteArray hexBytes(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// Pads with zero bytes to a full 15-byte reply, so a start of 4 bytes gains 11; `hexStart` must
// not hold more than 15.
inline QByteArray replyFrame(const char *hexStart)
{
    QByteArray reply = hexBytes(hexStart);
    reply.append(QByteArray(15 - reply.size(), '\0'));
    return reply;
}

/*
 * Serves a simulated bootloader over a pseudo-terminal. One thread polls the master, cuts the
 * incoming bytes into frames, passes each to the bootloader and writes back the reply it produces.
 * The bootloader's observations are shared with the callers' threads, so the serving thread and
 * the getters both take mutex_ around them, and arrived_ is notified after each frame to wake the
 * wait functions. An eventfd tells the serving thread to stop, even while it waits for room to
 * write.
 */
#include "adapter-sim/simulated_adapter.h"

#include "device/protocol.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// A real bootloader drops a frame whose bytes stop coming; this keeps the simulator in step
// after a host that gave up in the middle of a frame.
constexpr int kFrameGapMs = 100;

constexpr std::size_t kFrameSize = protocol::kFrameSize;

}  // namespace

SimulatedAdapter::SimulatedAdapter(AdapterOptions options)
    : onExchange_(std::move(options.onExchange))
    , bootloader_(std::move(options))
{
    wakeUp_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeUp_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    // Started last, because the thread uses the terminal, the eventfd and the bootloader from its
    // first moment.
    server_ = std::thread([this] { serve(); });
}

SimulatedAdapter::~SimulatedAdapter()
{
    // Nothing reads the eventfd, so it stays readable and whichever poll comes next, in serve or
    // sendAll, sees the stop. The join must come before the close, while the thread may still be
    // polling the descriptor.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeUp_, &one, sizeof one);
    server_.join();
    ::close(wakeUp_);
}

QString SimulatedAdapter::portPath() const
{
    return pty_.slavePath();
}

void SimulatedAdapter::serve()
{
    std::array<char, 4096> input;
    std::size_t held = 0;
    Response response;
    for (;;) {
        // Built afresh each round, because the master becomes -1 once the port is closed; from
        // then on only the stop request is watched.
        std::array<pollfd, 2> watched{pollfd{wakeUp_, POLLIN, 0}, pollfd{pty_.master(), POLLIN, 0}};
        const nfds_t count = pty_.master() >= 0 ? 2 : 1;
        // The timeout applies only while part of a frame is held. After 40 bytes, two frames are
        // handled and 10 bytes remain; if nothing follows within 100 ms they are dropped, and the
        // next byte starts a new frame.
        const int ready = ::poll(watched.data(), count, held > 0 ? kFrameGapMs : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || watched[0].revents != 0)
            return;
        if (ready == 0) {
            held = 0;
            continue;
        }

        const ssize_t got = ::read(pty_.master(), input.data() + held, input.size() - held);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (got <= 0)
            return;
        // Taken once per read, so a paced reply is timed from the arrival of its bytes and not
        // from when the loop reaches the frame.
        const auto arrivedAt = std::chrono::steady_clock::now();
        held += std::size_t(got);

        std::size_t used = 0;
        for (; held - used >= kFrameSize; used += kFrameSize) {
            {
                // Held only while the frame is handled; the sleep and the write below run without
                // it, so getters are not blocked by pacing or a slow host.
                const std::lock_guard lock(mutex_);
                bootloader_.handle(input.data() + used, arrivedAt, response);
            }
            // Waiters wake before the reply is sent, so a finished wait does not mean that the
            // host has its answer.
            arrived_.notify_all();
            // Unpaced replies are due at the epoch; a paced one waits at most a name reply's wire
            // time (24 ms), which a stop request can afford.
            std::this_thread::sleep_until(response.sendAt);
            if (!response.bytes.isEmpty() && !sendAll(response.bytes))
                return;
            if (!response.exchange.isEmpty() && onExchange_)
                onExchange_(response.exchange);
            if (response.closePort) {
                pty_.closeMaster();
                // Whatever else came with this read is discarded along with the port.
                used = held;
                break;
            }
        }
        // Fewer than kFrameSize bytes are left to move to the front, so the next read always has
        // room in the buffer.
        held -= used;
        std::memmove(input.data(), input.data() + used, held);
    }
}

// Writes the whole reply, continuing after partial writes. It also returns false on a write or
// poll error, and serve then ends.
bool SimulatedAdapter::sendAll(const QByteArray &bytes)
{
    const char *next = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    while (left > 0) {
        const ssize_t sent = ::write(pty_.master(), next, left);
        if (sent > 0) {
            next += sent;
            left -= std::size_t(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN)
            return false;
        // The host is not reading and the terminal's buffer is full: wait for room or for the end.
        std::array<pollfd, 2> watched{pollfd{wakeUp_, POLLIN, 0}, pollfd{pty_.master(), POLLOUT, 0}};
        if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
            return false;
        if (watched[0].revents != 0)
            return false;
    }
    return true;
}

// The condition is evaluated under mutex_, first before any sleep, so one that already holds
// returns at once. The result is false if it still fails when the limit passes.
template <typename Condition>
bool SimulatedAdapter::waitUntil(std::chrono::milliseconds limit, Condition condition) const
{
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return condition(bootloader_.observations()); });
}

bool SimulatedAdapter::waitForCommand(std::uint8_t code, std::chrono::milliseconds limit, int count) const
{
    return waitUntil(limit, [&](const Observations &seen) { return seen.commands[code] >= count; });
}

bool SimulatedAdapter::waitForFrames(int count, std::chrono::milliseconds limit) const
{
    // The frames are stored as one run of bytes, so their number is the size divided by the frame
    // size: 45 bytes are 3 frames.
    return waitUntil(limit,
                     [&](const Observations &seen) { return seen.frames.size() / qsizetype(kFrameSize) >= count; });
}

QByteArray SimulatedAdapter::receivedImage() const
{
    const std::lock_guard lock(mutex_);
    return bootloader_.observations().image;
}

std::uint32_t SimulatedAdapter::announcedLength() const
{
    const std::lock_guard lock(mutex_);
    return bootloader_.observations().announcedLength;
}

bool SimulatedAdapter::endReceived() const
{
    const std::lock_guard lock(mutex_);
    return bootloader_.observations().endReceived;
}

int SimulatedAdapter::startCommandCount() const
{
    return commandCount(protocol::command::kStartUpload);
}

int SimulatedAdapter::commandCount(std::uint8_t code) const
{
    const std::lock_guard lock(mutex_);
    return bootloader_.observations().commands[code];
}

int SimulatedAdapter::packetCount(std::uint8_t kind) const
{
    const std::lock_guard lock(mutex_);
    return bootloader_.observations().packets[kind];
}

int SimulatedAdapter::rejectedCount() const
{
    const std::lock_guard lock(mutex_);
    return bootloader_.observations().rejected;
}

int SimulatedAdapter::differentCount() const
{
    const std::lock_guard lock(mutex_);
    return bootloader_.observations().different;
}

int SimulatedAdapter::checksumErrors() const
{
    const std::lock_guard lock(mutex_);
    return bootloader_.observations().checksumErrors;
}

int SimulatedAdapter::indexErrors() const
{
    const std::lock_guard lock(mutex_);
    return bootloader_.observations().indexErrors;
}

QList<QByteArray> SimulatedAdapter::framesReceived() const
{
    QByteArray all;
    {
        // Only the byte array is taken under the lock; cutting it into frames happens afterwards,
        // without holding up the serving thread.
        const std::lock_guard lock(mutex_);
        all = bootloader_.observations().frames;
    }
    QList<QByteArray> frames;
    frames.reserve(all.size() / qsizetype(kFrameSize));
    for (qsizetype at = 0; at + qsizetype(kFrameSize) <= all.size(); at += qsizetype(kFrameSize))
        frames.append(all.mid(at, qsizetype(kFrameSize)));
    return frames;
}

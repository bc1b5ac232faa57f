#pragma once

#include "adapter-sim/adapter_options.h"
#include "adapter-sim/pseudo_terminal.h"
#include "adapter-sim/simulated_bootloader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// An adapter's bootloader behind a pseudo-terminal, served on a thread of its own from
// construction until destruction. The host opens portPath() like any serial port.
// All getters may be called from any thread while the adapter serves.
class SimulatedAdapter {
public:
    // Throws std::system_error when no pseudo-terminal can be opened.
    explicit SimulatedAdapter(AdapterOptions options = {});
    ~SimulatedAdapter();
    SimulatedAdapter(const SimulatedAdapter &) = delete;
    SimulatedAdapter &operator=(const SimulatedAdapter &) = delete;

    QString portPath() const;

    // The data bytes of every accepted packet of the latest upload, padding included.
    QByteArray receivedImage() const;
    // The length carried by the latest start-upload command.
    std::uint32_t announcedLength() const;
    // The end-of-upload command arrived after the latest answered start-upload command.
    bool endReceived() const;

    // Counts since construction.
    int startCommandCount() const;
    int commandCount(std::uint8_t code) const;
    // By the frame's first byte: protocol::packet::kUpload or kVerify.
    int packetCount(std::uint8_t kind) const;
    // Upload packets answered "rejected", for any reason.
    int rejectedCount() const;
    // Verification packets answered "different", for any reason.
    int differentCount() const;
    int checksumErrors() const;
    int indexErrors() const;

    // Every 15-byte frame received, in order.
    QList<QByteArray> framesReceived() const;

    // Sleep until `count` commands with `code` have arrived in all, or `limit` has passed.
    bool waitForCommand(std::uint8_t code, std::chrono::milliseconds limit, int count = 1) const;
    // Sleep until `count` frames have arrived in all, or `limit` has passed.
    bool waitForFrames(int count, std::chrono::milliseconds limit) const;

private:
    void serve();
    // False when asked to stop while waiting for room in the pseudo-terminal.
    bool sendAll(const QByteArray &bytes);
    template <typename Condition>
    bool waitUntil(std::chrono::milliseconds limit, Condition condition) const;

    PseudoTerminal pty_;
    int wakeUp_ = -1;
    std::function<void(const QString &)> onExchange_;

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    SimulatedBootloader bootloader_;

    std::thread server_;
};

#pragma once

#include "adapter-sim/adapter_options.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

// Everything the device has seen. Counts run over the simulator's whole life; the image, the
// announced length and the end flag describe the latest upload.
struct Observations {
    QByteArray frames;  // every 15-byte frame, back to back, in order of arrival
    std::array<int, 256> commands{};  // by command code
    std::array<int, 256> packets{};  // by the first byte of frames that are not commands
    QByteArray image;
    std::uint32_t announcedLength = 0;
    bool endReceived = false;
    int rejected = 0;
    int different = 0;
    int checksumErrors = 0;
    int indexErrors = 0;
};

// What to do after one frame.
struct Response {
    QByteArray bytes;  // to send back; may be empty
    QString exchange;  // a line when an exchange was served; usually empty
    bool closePort = false;
    std::chrono::steady_clock::time_point sendAt;  // the clock's epoch: at once
};

// The bootloader's side of the protocol as a plain state machine: frames in, replies out, no I/O.
class SimulatedBootloader {
public:
    using Instant = std::chrono::steady_clock::time_point;

    explicit SimulatedBootloader(AdapterOptions options);

    // `frame` points at 15 bytes, whose last one arrived at `now`. `out` is reused between calls so
    // that its buffer is kept.
    void handle(const char *frame, Instant now, Response &out);

    const Observations &observations() const { return seen_; }

private:
    // One upload or verification: packets done so far, and offers of the next one.
    struct Transfer {
        std::uint32_t done = 0;
        int offersOfNext = 0;
    };

    // Counts that an exchange's summary line reports for its own duration.
    struct Tally {
        int rejected = 0;
        int different = 0;
        int checksumErrors = 0;
    };

    void onCommand(const QByteArray &frame, Instant now, Response &out);
    void onStartUpload(std::uint32_t length, Instant now, Response &out);
    void onStartVerify(std::uint32_t length, Response &out);
    void onUploadPacket(const QByteArray &frame, Response &out);
    void onVerifyPacket(const QByteArray &frame, Response &out);
    void vanish(Response &out);
    bool matchesFirmware(std::uint32_t index, const char *data) const;
    int rejectionsFor(std::uint32_t index) const;
    int differencesFor(std::uint32_t index) const;
    Tally tally() const;

    void answer(Response &out, ReplyKind kind, std::uint8_t code, QByteArrayView payload = {}) const;
    void appendReply(Response &out, ReplyKind kind, std::uint8_t code, QByteArrayView payload, int length) const;

    AdapterOptions options_;
    Observations seen_;
    Transfer upload_;
    Transfer verify_;
    Tally atUploadStart_;
    Tally atVerifyStart_;
    std::optional<Instant> firstStartUpload_;
    bool mute_ = false;
};

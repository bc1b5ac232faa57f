/*
 * Plays the device's side of the protocol, one frame at a time, without doing any input or output
 * itself. handle records the frame, dispatches it by its first byte and fills a Response with the
 * reply bytes, the time to send them, a line for the log and whether to close the port. Upload and
 * verification each keep their own progress, which a start command resets, while the counters in
 * seen_ keep growing. The options inject faults such as rejections, stray bytes, cut replies and
 * vanishing. It has no locking, so the caller must serialize access.
 */
#include "adapter-sim/simulated_bootloader.h"

#include "adapter-sim/host_frame.h"
#include "device/protocol.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace {

using namespace protocol;

// Where the device finds the fields of the host's frames.
constexpr int kCommandCodeAt = 1;
constexpr int kCommandLengthAt = 2;
constexpr int kPacketIndexAt = 1;
constexpr int kPacketDataAt = 4;

// The name's length is sent in a single byte, which can hold no more than this.
constexpr int kLongestName = 255;

// A real adapter's line: 115200 baud, and a start and a stop bit around every byte.
constexpr std::int64_t kLineBaud = 115200;
constexpr std::int64_t kBitsPerByte = 10;

std::chrono::nanoseconds wireTime(qsizetype bytes)
{
    // Multiplies before dividing to keep the precision: 30 bytes give 300 bits, or 2,604,166 ns,
    // about 2.6 ms.
    return std::chrono::nanoseconds(std::int64_t(bytes) * kBitsPerByte * 1'000'000'000 / kLineBaud);
}

std::uint8_t byteAt(const QByteArray &frame, int at)
{
    return host_frame::byteAt(frame.constData(), at);
}

std::uint32_t bigEndian24(const QByteArray &frame, int at)
{
    return host_frame::bigEndian24(frame.constData(), at);
}

// Must list the same codes as the switch in onCommand: a code missing here is dropped before it
// gets there, without a log line or an error count.
bool isKnownCommand(std::uint8_t code)
{
    switch (code) {
    case command::kPrepare:
    case command::kStartUpload:
    case command::kEndUpload:
    case command::kStartVerify:
    case command::kEndVerify:
    case command::kNameLength:
    case command::kNameText:
        return true;
    default:
        return false;
    }
}

QString checksumSummary(int errors)
{
    return errors == 0 ? QStringLiteral("checksums ok") : QStringLiteral("%1 bad checksums").arg(errors);
}

}  // namespace

SimulatedBootloader::SimulatedBootloader(AdapterOptions options)
    : options_(std::move(options))
{
    options_.name.truncate(kLongestName);
}

void SimulatedBootloader::handle(const char *bytes, Instant now, Response &out)
{
    // The caller reuses one Response for all frames, so each field is reset; otherwise an
    // unanswered frame would send the previous reply again.
    out.bytes.resize(0);
    out.exchange.clear();
    out.closePort = false;
    out.sendAt = {};

    // Wraps the caller's buffer without copying it, so this object must not be kept beyond the
    // call.
    const QByteArray frame = QByteArray::fromRawData(bytes, kFrameSize);
    seen_.frames.append(frame);
    const std::uint8_t kind = byteAt(frame, 0);
    if (kind == kCommandMark)
        ++seen_.commands[byteAt(frame, kCommandCodeAt)];
    else
        ++seen_.packets[kind];

    // Comes after the counting, so a silent or vanished adapter still records what the host sends.
    if (options_.silent || mute_)
        return;
    if (kind == kCommandMark)
        onCommand(frame, now, out);
    else if (kind == packet::kUpload)
        onUploadPacket(frame, out);
    else if (kind == packet::kVerify)
        onVerifyPacket(frame, out);
    // Covers the request's time on the wire as well as the reply's: a 15-byte answer to a 15-byte
    // frame is due 30 byte times after arrival.
    if (options_.paced && !out.bytes.isEmpty())
        out.sendAt = now + wireTime(kFrameSize + out.bytes.size());
}

void SimulatedBootloader::onCommand(const QByteArray &frame, Instant now, Response &out)
{
    const std::uint8_t code = byteAt(frame, kCommandCodeAt);
    if (!isKnownCommand(code))
        return;
    // Misplaced nonzero bytes count as checksum errors too. The host gets no reply to such a
    // command, unlike a bad data packet, which is answered.
    if (!host_frame::isWellFormedCommand(frame.constData())) {
        ++seen_.checksumErrors;
        out.exchange = QStringLiteral("command 0x%1: bad checksum, ignored").arg(code, 2, 16, QLatin1Char('0'));
        return;
    }

    switch (code) {
    case command::kPrepare:
        answer(out, ReplyKind::Prepare, reply::kPrepared);
        out.exchange = QStringLiteral("prepare: answered");
        break;
    case command::kStartUpload:
        onStartUpload(bigEndian24(frame, kCommandLengthAt), now, out);
        break;
    case command::kEndUpload: {
        seen_.endReceived = true;
        // The counters run since construction, so this session's share is the difference from the
        // tally at its start: 3 rejections then and 5 now are reported as 2. The end commands are
        // logged but not answered.
        const Tally during = tally();
        out.exchange = QStringLiteral("upload: %1 bytes received (%2 announced), %3 rejected, %4")
                           .arg(seen_.image.size())
                           .arg(seen_.announcedLength)
                           .arg(during.rejected - atUploadStart_.rejected)
                           .arg(checksumSummary(during.checksumErrors - atUploadStart_.checksumErrors));
        break;
    }
    case command::kStartVerify:
        onStartVerify(bigEndian24(frame, kCommandLengthAt), out);
        break;
    case command::kEndVerify: {
        const Tally during = tally();
        out.exchange = QStringLiteral("verify: %1 packets equal, %2 answered different, %3")
                           .arg(verify_.done)
                           .arg(during.different - atVerifyStart_.different)
                           .arg(checksumSummary(during.checksumErrors - atVerifyStart_.checksumErrors));
        break;
    }
    case command::kNameLength: {
        // Fits in one byte because the constructor truncated the name to 255.
        const char length = char(options_.name.size());
        answer(out, ReplyKind::NameLength, reply::kNameLength, QByteArrayView(&length, 1));
        out.exchange = QStringLiteral("name: length %1 sent").arg(options_.name.size());
        break;
    }
    case command::kNameText:
        answer(out, ReplyKind::NameText, reply::kNameText, options_.name);
        out.exchange = QStringLiteral("name: \"%1\" sent").arg(QString::fromLatin1(options_.name));
        break;
    }
}

void SimulatedBootloader::onStartUpload(std::uint32_t length, Instant now, Response &out)
{
    seen_.announcedLength = length;
    if (!firstStartUpload_)
        firstStartUpload_ = now;
    // The delay runs from the first start command handled, not from construction. With a delay of
    // 2 s, starts at 0 s and 1.5 s are ignored and one at 2 s is answered; with no delay the first
    // one already is.
    const auto switchedOnAt = *firstStartUpload_ + options_.switchOnDelay;
    if (now < switchedOnAt) {
        const auto left = std::chrono::duration<double>(switchedOnAt - now).count();
        out.exchange = QStringLiteral("upload: start ignored, adapter switched on in %1 s").arg(left, 0, 'f', 1);
        return;
    }
    // Reached only by an answered start, so an ignored one changes the announced length but leaves
    // the previous image and progress alone.
    upload_ = {};
    seen_.image.resize(0);
    seen_.endReceived = false;
    atUploadStart_ = tally();
    answer(out, ReplyKind::UploadStart, reply::kUploadReady);
    out.exchange = QStringLiteral("upload: started, %1 bytes announced").arg(length);
}

void SimulatedBootloader::onStartVerify(std::uint32_t length, Response &out)
{
    verify_ = {};
    atVerifyStart_ = tally();
    answer(out, ReplyKind::VerifyStart, reply::kVerifyReady);
    out.exchange = QStringLiteral("verify: started, %1 bytes announced").arg(length);
}

void SimulatedBootloader::onUploadPacket(const QByteArray &frame, Response &out)
{
    // Checked before the packet itself: with afterAccepted at 3, packets 0 to 2 are accepted and
    // the next one to arrive, good or bad, makes the adapter vanish. That packet gets no verdict
    // and is not counted as rejected.
    if (options_.vanish && upload_.done == options_.vanish->afterAccepted) {
        vanish(out);
        return;
    }
    // Only the next index in order can be accepted, so a repeat of an accepted packet is an index
    // error. Offers are counted only for intact packets with the right index: with two rejections
    // configured, the first two offers fail and the third is stored.
    const std::uint32_t index = bigEndian24(frame, kPacketIndexAt);
    std::uint8_t verdict = reply::kRejected;
    if (!host_frame::isWellFormedPacket(frame.constData())) {
        ++seen_.checksumErrors;
    } else if (index != upload_.done) {
        ++seen_.indexErrors;
    } else if (++upload_.offersOfNext > rejectionsFor(index)) {
        seen_.image.append(frame.constData() + kPacketDataAt, kPacketDataSize);
        ++upload_.done;
        upload_.offersOfNext = 0;
        verdict = reply::kAccepted;
    }
    if (verdict == reply::kRejected)
        ++seen_.rejected;
    answer(out, ReplyKind::UploadPacket, verdict);
}

// Works like onUploadPacket, but the data is compared instead of stored. The comparison is made
// only once the configured differences are used up, and a mismatch leaves the progress where it
// was, so the host can offer the same packet again.
void SimulatedBootloader::onVerifyPacket(const QByteArray &frame, Response &out)
{
    const std::uint32_t index = bigEndian24(frame, kPacketIndexAt);
    std::uint8_t verdict = reply::kDifferent;
    if (!host_frame::isWellFormedPacket(frame.constData())) {
        ++seen_.checksumErrors;
    } else if (index != verify_.done) {
        ++seen_.indexErrors;
    } else if (++verify_.offersOfNext > differencesFor(index)
               && matchesFirmware(index, frame.constData() + kPacketDataAt)) {
        ++verify_.done;
        verify_.offersOfNext = 0;
        verdict = reply::kEqual;
    }
    if (verdict == reply::kDifferent)
        ++seen_.different;
    // Here the verdict travels as payload behind a fixed reply code, whereas an upload verdict is
    // the reply code itself.
    const char status = char(verdict);
    answer(out, ReplyKind::VerifyPacket, reply::kVerifyResult, QByteArrayView(&status, 1));
}

void SimulatedBootloader::vanish(Response &out)
{
    // Stays set, so later frames are recorded but not answered. The port is closed by the caller,
    // which acts on closePort.
    mute_ = true;
    out.closePort = options_.vanish->mode == VanishMode::ClosePort;
    out.exchange = QStringLiteral("upload: vanished after %1 packets (%2)")
                       .arg(upload_.done)
                       .arg(out.closePort ? QStringLiteral("port closed") : QStringLiteral("silent"));
}

bool SimulatedBootloader::matchesFirmware(std::uint32_t index, const char *data) const
{
    const qsizetype offset = qsizetype(index) * kPacketDataSize;
    for (int i = 0; i < kPacketDataSize; ++i) {
        const qsizetype at = offset + i;
        // Beyond the firmware's end the device holds padding: with 10 bytes of firmware, packet 1
        // must carry bytes 8 and 9 followed by six padding bytes. With no firmware, only packets
        // made entirely of padding match.
        const char held = at < options_.firmware.size() ? options_.firmware[at] : char(kPaddingByte);
        if (data[i] != held)
            return false;
    }
    return true;
}

int SimulatedBootloader::rejectionsFor(std::uint32_t index) const
{
    if (options_.rejectAll)
        return AdapterOptions::kAlways;
    const auto found = options_.rejectPacket.find(index);
    int times = found == options_.rejectPacket.end() ? 0 : found->second;
    // With rejectEvery at 4, indexes 3, 7 and 11 are rejected once each; a larger count set for
    // the packet itself wins. Zero turns this off and must not reach the remainder.
    if (options_.rejectEvery > 0 && (index + 1) % std::uint32_t(options_.rejectEvery) == 0)
        times = std::max(times, 1);
    return times;
}

int SimulatedBootloader::differencesFor(std::uint32_t index) const
{
    const auto found = options_.differentPacket.find(index);
    return found == options_.differentPacket.end() ? 0 : found->second;
}

SimulatedBootloader::Tally SimulatedBootloader::tally() const
{
    // The values are matched to Tally's fields by position, so their order has to follow its
    // declaration.
    return {seen_.rejected, seen_.different, seen_.checksumErrors};
}

void SimulatedBootloader::answer(Response &out, ReplyKind kind, std::uint8_t code, QByteArrayView payload) const
{
    // The wrong reply goes out ahead of the right one, so the host receives two full frames for
    // one start command.
    if (options_.wrongStartReply && (kind == ReplyKind::UploadStart || kind == ReplyKind::VerifyStart))
        appendReply(out, kind, *options_.wrongStartReply, {}, kFrameSize);
    const int length = kind == ReplyKind::NameText ? int(payload.size()) + reply::kNameTextOverhead : kFrameSize;
    appendReply(out, kind, code, payload, length);
    // cutReply->bytes is how much of the reply is kept: 4 of 15 removes the last 11. The clamp
    // makes a larger number keep the whole reply and prevents cutting into stray bytes or a wrong
    // reply in front of it.
    if (options_.cutReply && options_.cutReply->kind == kind)
        out.bytes.chop(std::clamp(length - options_.cutReply->bytes, 0, length));
}

void SimulatedBootloader::appendReply(Response &out, ReplyKind kind, std::uint8_t code, QByteArrayView payload,
                                      int length) const
{
    if (options_.strayBefore.count(kind) != 0)
        out.bytes.append(options_.strayBytes);
    // Measured after the stray bytes, so that length covers the reply alone. A 15-byte reply with
    // one payload byte has 3 bytes set and gets 12 zeros.
    const qsizetype start = out.bytes.size();
    out.bytes.append(char(kReplySync));
    out.bytes.append(char(code));
    out.bytes.append(payload);
    out.bytes.append(start + length - out.bytes.size(), '\0');
}

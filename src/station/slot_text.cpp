#include "station/slot_text.h"

#include "device/transfer.h"
#include "station/station_texts.h"
#include "text/escaped_text.h"
#include "ui/window_styles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>

namespace {

int percent(const SlotState &slot)
{
    // A size not yet known would otherwise be a division by zero.
    if (slot.totalBytes <= 0)
        return 0;
    // Multiplied before dividing: 512 of 2048 bytes gives 51200 / 2048 = 25, while dividing first
    // would give 0. The result is rounded down, so 100 appears only once all bytes are done.
    return int(std::min<qint64>(100, slot.bytesDone * 100 / slot.totalBytes));
}

QString writingText(const SlotState &slot, Clock::Instant now)
{
    // The average since the phase began, not the momentary speed. With 40960 of 102400 bytes after
    // 4 s it is 10240 bytes a second, shown as 10.0; the 61440 bytes left take 6 s.
    const double seconds = std::chrono::duration<double>(now - slot.phaseSince).count();
    const double bytesPerSecond = seconds > 0 ? double(slot.bytesDone) / seconds : 0;
    const qint64 left = std::max<qint64>(0, slot.totalBytes - slot.bytesDone);
    // Rounded up, so it does not read 0 while bytes remain. Before there is a speed, an ellipsis
    // stands in for the number.
    const QString secondsLeft =
        bytesPerSecond > 0 ? QString::number(std::ceil(double(left) / bytesPerSecond)) : QStringLiteral("…");
    return station_text::kWriting.arg(percent(slot)).arg(bytesPerSecond / 1024, 0, 'f', 1).arg(secondsLeft);
}

// Registered with the window's other texts, before the language is installed.
const std::array<const QString *, kFinishReasonCount> kReasonTexts = [] {
    std::array<const QString *, kFinishReasonCount> texts{};
    for (int index = 0; index < kFinishReasonCount; ++index) {
        const WindowText window = finishReasonTexts(FinishReason(index)).window;
        texts[std::size_t(index)] = &station_text::text(SourceText{window.source, window.disambiguation});
    }
    return texts;
}();

}  // namespace

bool isRunning(SlotPhase phase)
{
    // Waiting counts as running because the upload is already offering its start command on the
    // port.
    return phase == SlotPhase::Waiting || phase == SlotPhase::Writing || phase == SlotPhase::Verifying;
}

bool isPending(SlotPhase phase)
{
    return phase == SlotPhase::WaitingForImage || phase == SlotPhase::WaitingForLabel;
}

bool needsOperator(SlotPhase phase)
{
    // WaitingForLabel is also pending, so these groups overlap.
    return phase == SlotPhase::Failed || phase == SlotPhase::Stopped || phase == SlotPhase::WaitingForLabel;
}

QString reasonText(FinishReason reason)
{
    return *kReasonTexts[std::size_t(reason)];
}

QString slotStatusText(const SlotState &slot, Clock::Instant now)
{
    switch (slot.phase) {
    case SlotPhase::WaitingForImage:
        return station_text::kWaitingForImage;
    case SlotPhase::WaitingForLabel:
        return station_text::kWaitingForLabel;
    case SlotPhase::Stopped:
        return station_text::kStopped;
    case SlotPhase::Waiting: {
        const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - slot.phaseSince);
        return station_text::kWaiting.arg(std::max<qint64>(0, (kHandshakeLimit - waited).count()));
    }
    case SlotPhase::Writing:
        return writingText(slot, now);
    case SlotPhase::Verifying:
        return station_text::kVerifying.arg(percent(slot));
    case SlotPhase::Passed:
        return slot.name.isEmpty() ? station_text::kPassed
                                    : station_text::kReadName.arg(escapedControls(slot.name, Tabs::Kept));
    case SlotPhase::Failed:
        return station_text::kFailed.arg(reasonText(slot.reason));
    case SlotPhase::Free:
        return station_text::kFree;
    }
    return {};
}

QString slotColour(SlotPhase phase)
{
    switch (phase) {
    case SlotPhase::Passed:
        return style::kColourSuccess;
    case SlotPhase::Failed:
        return style::kColourFailed;
    case SlotPhase::Stopped:
    case SlotPhase::WaitingForLabel:
        return style::kColourAttention;
    case SlotPhase::Free:
        return style::kColourNeutral;
    case SlotPhase::WaitingForImage:
    case SlotPhase::Waiting:
    case SlotPhase::Writing:
    case SlotPhase::Verifying:
        // Waiting for the image shares the busy colour with the running phases.
        break;
    }
    return style::kColourBusy;
}

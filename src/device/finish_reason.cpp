#include "device/finish_reason.h"

#include <QtGlobal>
#include <array>

namespace {

// A reason without its row is an error here, not a warning.
#if defined(__GNUC__)
#pragma GCC diagnostic error "-Wswitch"
#elif defined(_MSC_VER)
#pragma warning(error : 4062)
#endif

constexpr FinishReasonTexts rowOf(FinishReason reason)
{
    switch (reason) {
    case FinishReason::Ok:
        return {"ok", "passed", QT_TRANSLATE_NOOP3("station_text", "Прошито", "state of one unit")};
    case FinishReason::NoAnswer:
        return {"no answer", "no answer", {QT_TRANSLATE_NOOP("station_text", "нет ответа"), nullptr}};
    case FinishReason::StoppedAnswering:
        return {"stopped answering", "stopped answering",
                {QT_TRANSLATE_NOOP("station_text", "перестал отвечать"), nullptr}};
    case FinishReason::Refused:
        return {"refused", "adapter refuses the data",
                {QT_TRANSLATE_NOOP("station_text", "адаптер отклоняет данные"), nullptr}};
    case FinishReason::Differs:
        return {"differs", "differs on verification",
                {QT_TRANSLATE_NOOP("station_text", "отличается при проверке"), nullptr}};
    case FinishReason::PortLost:
        return {"port lost", "port lost", {QT_TRANSLATE_NOOP("station_text", "порт потерян"), nullptr}};
    case FinishReason::CannotOpen:
        return {"cannot open", "port does not open",
                {QT_TRANSLATE_NOOP("station_text", "порт не открывается"), nullptr}};
    case FinishReason::Image:
        return {"image", "firmware file unusable",
                {QT_TRANSLATE_NOOP("station_text", "файл прошивки не годится"), nullptr}};
    case FinishReason::Stopped:
        return {"stopped", "stopped", {QT_TRANSLATE_NOOP("station_text", "остановлено"), nullptr}};
    }
    return {};
}

constexpr bool filled(const char *text)
{
    return text != nullptr && text[0] != '\0';
}

constexpr std::array<FinishReasonTexts, kFinishReasonCount> rows()
{
    std::array<FinishReasonTexts, kFinishReasonCount> table{};
    for (int index = 0; index < kFinishReasonCount; ++index)
        table[std::size_t(index)] = rowOf(FinishReason(index));
    return table;
}

constexpr std::array<FinishReasonTexts, kFinishReasonCount> kRows = rows();

constexpr bool everyRowFilled()
{
    for (const FinishReasonTexts &row : kRows) {
        if (!filled(row.word) || !filled(row.english) || !filled(row.window.source))
            return false;
    }
    return true;
}

static_assert(everyRowFilled(), "every finish reason has its word, its English text and its window text");
static_assert(rowOf(FinishReason(kFinishReasonCount)).word == nullptr, "kFinishReasonCount counts every reason");

}  // namespace

const FinishReasonTexts &finishReasonTexts(FinishReason reason)
{
    return kRows[std::size_t(reason)];
}

QString finishReasonText(FinishReason reason)
{
    return QString::fromUtf8(finishReasonTexts(reason).word);
}

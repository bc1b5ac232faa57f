/*
 * Turns a finish reason into its fixed word. The switch has no default branch, so a compiler that
 * warns about unhandled enumerators can point out a reason added without one.
 */
#include "device/finish_reason.h"

QString finishReasonText(FinishReason reason)
{
    switch (reason) {
    case FinishReason::Ok:
        return QStringLiteral("ok");
    case FinishReason::NoAnswer:
        return QStringLiteral("no answer");
    case FinishReason::StoppedAnswering:
        return QStringLiteral("stopped answering");
    case FinishReason::Refused:
        return QStringLiteral("refused");
    case FinishReason::Differs:
        return QStringLiteral("differs");
    case FinishReason::PortLost:
        return QStringLiteral("port lost");
    case FinishReason::CannotOpen:
        return QStringLiteral("cannot open");
    case FinishReason::Image:
        return QStringLiteral("image");
    case FinishReason::Stopped:
        return QStringLiteral("stopped");
    }
    // Reached only by a value outside the enumerators, which yields a null string.
    return {};
}

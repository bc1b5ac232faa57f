#pragma once

#include "link.h"

#include <QString>
#include <functional>

enum class PrepareOutcome { Answered, NoAnswer, Failed };

// Opens `portName`, sends the prepare command, waits up to two seconds for any 15 bytes, closes.
// `afterSending` runs once the command has gone out.
PrepareOutcome prepareExchange(SerialLine &line, const Clock &clock, const QString &portName,
                               const std::function<void()> &afterSending = {});

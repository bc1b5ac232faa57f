#pragma once

#include "device/link.h"

#include <QString>
#include <functional>

enum class PrepareOutcome { Answered, NoAnswer, Failed };

// Opens `portName`, sends the prepare command, waits up to two seconds for any 15 bytes, closes.
// `afterSending` runs once the command has gone out. A set `stop` ends the wait as a failure.
PrepareOutcome prepareExchange(SerialLine &line, const Clock &clock, const QString &portName,
                               const std::function<void()> &afterSending = {},
                               const std::atomic_bool *stop = nullptr);

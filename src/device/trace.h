#pragma once

#include <QString>
#include <functional>

// Where an exchange writes its trace lines; the worker that runs it decides.
using TraceLine = std::function<void(const QString &line)>;

// One line on standard output, flushed at once so a technician sees it while the transfer runs: the
// workers' default.
void trace(const QString &line);

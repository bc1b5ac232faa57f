#pragma once

#include <QString>

// One line on standard output, flushed at once so a technician sees it while the transfer runs.
void trace(const QString &line);

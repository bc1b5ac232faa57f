#pragma once

#include "device/link.h"

#include <QString>

struct NameResult {
    QString name;
    int finishCode = 1;
};

// Asks an open line for the firmware name: its length first, then its bytes (read as Latin-1).
NameResult queryName(const Link &link);

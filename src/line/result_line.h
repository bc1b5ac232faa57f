#pragma once

#include "device/transfer_report.h"
#include "ports/port_transfers.h"

#include <QString>

// The outcome of one transfer in English words, whatever language a window speaks, e.g. "wrote
// 2,104 bytes (263 packets, 0 resent) to COM5 in 3.1 s": quelvar-flash's last line and every record's reason.
QString resultLine(Operation operation, const TransferReport &report);

#pragma once

#include "device/finish_reason.h"

#include <QString>

struct TransferReport;

// Every program keeps its journal in its working folder under this name.
inline const QString kJournalFileName = QStringLiteral("journal.jsonl");

// Where and as whom a device operation records itself; an empty path records nothing.
// The window fills type and firmware; a command-line run leaves them empty.
struct JournalContext {
    QString path;
    QString program;
    QString type;
    QString firmware;
    // The serial number on the unit's label, when the station asked for one.
    QString label = {};
};

// One JSON line per finished operation, appended in a single write so that lines from several
// threads and processes never interleave. A journal that cannot be written warns once on
// standard error and never changes the operation's outcome.
void journalTransfer(const JournalContext &context, const QString &operation, const TransferReport &report);
// A name query that got no name says why in its reason.
void journalName(const JournalContext &context, const QString &port, int finishCode, const QString &name,
                 FinishReason reason);

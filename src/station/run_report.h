#pragma once

#include "station/unit_record.h"

#include <QDateTime>
#include <QString>

// The report of one shift, from opening the window to "Новая смена" or close: a file in reports/
// of the working folder named after the shift's start, each attempt appended as it finishes, so
// that a crash or a close loses nothing. Nothing is written before the first attempt ends.
class RunReport {
public:
    explicit RunReport(const QDateTime &start);

    const QString &path() const { return path_; }
    // Appends the unit, with the header first when the file is new; an error text, empty on success.
    QString append(const UnitRecord &unit);
    // Copies the run's units (a header alone when none finished yet) to `target`; an error text.
    QString copyTo(const QString &target) const;

private:
    QString path_;
};

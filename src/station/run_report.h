#pragma once

#include "line/shift.h"
#include "records/unit_record_row.h"

#include <QString>

// The report of one shift, from opening the window to "Новая смена" or close: a file in reports/
// of the working folder named after the shift's start (and its operator and work order when
// given), each attempt appended as it finishes, so that a crash or a close loses nothing. Nothing
// is written before the first attempt ends.
class RunReport {
public:
    explicit RunReport(const Shift &shift);

    const QString &path() const { return path_; }
    // The shift's operator or work order became known: the file takes its new name, rows and all;
    // an error text, empty on success.
    QString rename(const Shift &shift);
    // Appends the record, with the header first when the file is new; an error text, empty on success.
    QString append(const UnitRecordRow &record);
    // Copies the run's records (a header alone when none finished yet) to `target`; an error text.
    QString copyTo(const QString &target) const;

private:
    QString path_;
};

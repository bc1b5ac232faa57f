#pragma once

#include "line/line_options.h"

#include <QCommandLineOption>

class QCommandLineParser;

// --records, --station-name and --metrics: where a program reports its units besides its own output,
// defined and worded once for every program that reports.
struct LineOptionReader {
    LineOptionReader();

    const QCommandLineOption records;
    const QCommandLineOption stationName;
    const QCommandLineOption metrics;

    // Reads those of the three the parser was given; the others take their defaults. Throws
    // UsageError for a --metrics address that is none and a station name too long for a record.
    LineOptions read(const QCommandLineParser &parser) const;
    // What the program says once at start about the options read, such as a password given in the
    // records' address; empty when nothing.
    static QString warning(const LineOptions &line);
};

#pragma once

#include <QCommandLineOption>
#include <QStringList>

class QCommandLineParser;

// --extra-port and --type, defined, checked and worded once for every program that takes them.
struct DeviceOptionReader {
    DeviceOptionReader();

    const QCommandLineOption extraPort;
    // -t/--type N, its help naming the types.
    const QCommandLineOption type;
    // The same option where it names the type an image on disk is written as, in a build with a key.
    const QCommandLineOption imageType;

    // Empty when the parser was not given --extra-port.
    QStringList extraPorts(const QCommandLineParser &parser) const;
    // The type given, 0 when none. Throws UsageError for a value that names no type, or for two values.
    int typeNumber(const QCommandLineParser &parser) const;
};

#pragma once

#include "adapter-sim/adapter_options.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <stdexcept>

// A command line the program cannot run with; what() is one line for the user.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SimulatorCommand {
    AdapterOptions options;
    // Empty: the adapter holds no firmware.
    QString firmwareFile;
    // Empty: no link to the port is made.
    QString linkPath;
    std::chrono::milliseconds appearAfter{0};
};

// `arguments` starts with the program's name. Prints help or the version and exits for --help and
// --version; throws UsageError.
SimulatorCommand parseCommandLine(const QStringList &arguments);

#pragma once

#include "firmware-server/server_limits.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>
#include <variant>

struct ServerOptions {
    std::filesystem::path root;
    int port = 0;
    std::string bind;
    std::string tlsCert;
    std::string tlsKey;
    ServerLimits limits;
};

// What the command line asks for: to serve, to print a text (--help, --version) and exit 0, or a usage
// error naming the option at fault.
struct PrintAndExit {
    QString text;
};
struct UsageError {
    QString message;
};
using ServerCommand = std::variant<ServerOptions, PrintAndExit, UsageError>;

ServerCommand serverCommandFrom(const QStringList &arguments);

/*
 * Runs the firmware server from command line to exit status. `main` holds the stop signals, then
 * turns the arguments into one of three outcomes: a text to print, a usage error, or options
 * handed to `serve`. That checks the root folder, loads TLS if asked for, binds and blocks until
 * the server ends. Each step that fails on the way there prints one line on stderr and returns a
 * failure status.
 */
#include "firmware-server/catalogue_folder.h"
#include "firmware-server/catalogue_routes.h"
#include "firmware-server/graceful_stop.h"
#include "firmware-server/guarded_server.h"
#include "firmware-server/server_options.h"
#include "firmware-server/server_tls.h"
#include "ui/exit_status.h"

#include <httplib.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

// One line on stderr saying why the folder cannot be served; empty when it can.
std::string rootProblem(const std::filesystem::path &root)
{
    // With an error code passed in, `status` reports a missing path through its result instead of
    // throwing. It follows symbolic links, so a link to a folder passes.
    std::error_code error;
    const auto status = std::filesystem::status(root, error);
    if (!std::filesystem::exists(status))
        return "the root folder " + root.string() + " does not exist";
    if (!std::filesystem::is_directory(status))
        return "the root " + root.string() + " is a file, not a folder";
    return {};
}

int serve(const ServerOptions &options)
{
    if (const std::string problem = rootProblem(options.root); !problem.empty()) {
        std::cerr << "firmware-server: " << problem << std::endl;
        return EXIT_FAILURE;
    }

    // The certificate alone decides between HTTPS and HTTP.
    const bool tls = !options.tlsCert.empty();
    SSL_CTX *tlsContext = tls ? serverTlsContext(options.tlsCert, options.tlsKey) : nullptr;
    if (tls && !tlsContext) {
        std::cerr << "firmware-server: cannot use the certificate " << options.tlsCert << " with the key "
                  << options.tlsKey << std::endl;
        return EXIT_FAILURE;
    }
    // From here the server owns the context and frees it in its destructor, so no return below may
    // free it.
    GuardedServer server(options.limits, tlsContext);
    socket_t listening = INVALID_SOCKET;
    // httplib's default SO_REUSEPORT would let a second server share a port already taken.
    server.set_socket_options([&listening](socket_t socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        // Binding runs this for each address it tries, so after a successful bind the last socket
        // kept is the bound one.
        listening = socket;
    });
    serveCatalogue(server, CatalogueFolder(options.root), std::cout);
    // Port 0 lets the system choose, and `port` becomes the number it chose. If 8080 is taken,
    // `port` becomes -1 while the message still names 8080 from the options.
    int port = options.port;
    if (port == 0)
        port = server.bind_to_any_port(options.bind);
    else if (!server.bind_to_port(options.bind, port))
        port = -1;
    if (port < 0) {
        std::cerr << "firmware-server: cannot listen on " << options.bind << ':' << options.port
                  << " (port taken or address not available)" << std::endl;
        return EXIT_FAILURE;
    }
    // httplib queues only 5 connections not yet accepted; in a burst of clients the rest waited a second for
    // their connection to be retried.
    listen(listening, SOMAXCONN);
    // The socket already listens and `std::endl` flushes, so whoever reads this line can connect
    // at once.
    std::cout << "firmware-server: serving " << options.root.string() << " on " << (tls ? "https" : "http")
              << "://" << options.bind << ':'
              << port << std::endl;
    return serveUntilStopped(server) ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace

int main(int argc, char *argv[])
{
    holdStopSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("firmware-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUELVAR_VERSION));

    const ServerCommand command = serverCommandFrom(app.arguments());
    if (const auto *print = std::get_if<PrintAndExit>(&command)) {
        std::fputs(qPrintable(print->text), stdout);
        return EXIT_SUCCESS;
    }
    if (const auto *usage = std::get_if<UsageError>(&command)) {
        std::fprintf(stderr, "firmware-server: %s (firmware-server --help shows the usage)\n",
                     qPrintable(usage->message));
        return kExitUsageError;
    }
    // The other two alternatives have returned by now, so this `std::get` cannot throw.
    return serve(std::get<ServerOptions>(command));
}

#include "catalogue_folder.h"
#include "catalogue_routes.h"

#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr int kUsageError = 2;
constexpr int kDefaultPort = 8080;
constexpr int kHighestPort = 65535;
constexpr char kDefaultBind[] = "127.0.0.1";
constexpr char kUsage[] = "usage: firmware-server --root DIR [--port 8080] [--bind 127.0.0.1]"
                          " [--tls-cert FILE --tls-key FILE]\n"
                          "  --port 0 takes any free port; the port taken is printed on the first line.\n"
                          "  --tls-cert and --tls-key (PEM files) serve HTTPS instead of HTTP.\n";

struct Options {
    std::filesystem::path root;
    int port = kDefaultPort;
    std::string bind = kDefaultBind;
    std::string tlsCert;
    std::string tlsKey;
};

std::optional<int> portFrom(const std::string &text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int port = std::stoi(text);
    if (port > kHighestPort)
        return std::nullopt;
    return port;
}

std::optional<Options> optionsFrom(int argc, char **argv)
{
    Options options;
    bool haveRoot = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 == argc)
            return std::nullopt;
        const std::string value = argv[++i];
        if (option == "--root") {
            options.root = value;
            haveRoot = true;
        } else if (option == "--bind") {
            options.bind = value;
        } else if (option == "--tls-cert") {
            options.tlsCert = value;
        } else if (option == "--tls-key") {
            options.tlsKey = value;
        } else if (option == "--port") {
            const auto port = portFrom(value);
            if (!port)
                return std::nullopt;
            options.port = *port;
        } else {
            return std::nullopt;
        }
    }
    if (!haveRoot || options.tlsCert.empty() != options.tlsKey.empty())
        return std::nullopt;
    return options;
}

}  // namespace

int main(int argc, char **argv)
{
    const auto options = optionsFrom(argc, argv);
    if (!options) {
        std::cerr << kUsage;
        return kUsageError;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(options->root, error)) {
        std::cerr << "firmware-server: the root folder " << options->root.string() << " does not exist" << std::endl;
        return EXIT_FAILURE;
    }

    const bool tls = !options->tlsCert.empty();
    std::unique_ptr<httplib::Server> serverHolder;
    if (tls)
        serverHolder = std::make_unique<httplib::SSLServer>(options->tlsCert.c_str(), options->tlsKey.c_str());
    else
        serverHolder = std::make_unique<httplib::Server>();
    httplib::Server &server = *serverHolder;
    if (!server.is_valid()) {
        std::cerr << "firmware-server: cannot use the certificate " << options->tlsCert << " with the key "
                  << options->tlsKey << std::endl;
        return EXIT_FAILURE;
    }
    // httplib's default SO_REUSEPORT would let a second server share a port already taken.
    server.set_socket_options([](socket_t socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    serveCatalogue(server, CatalogueFolder(options->root), std::cout);
    int port = options->port;
    if (port == 0)
        port = server.bind_to_any_port(options->bind);
    else if (!server.bind_to_port(options->bind, port))
        port = -1;
    if (port < 0) {
        std::cerr << "firmware-server: cannot listen on " << options->bind << ':' << options->port
                  << " (port taken or address not available)" << std::endl;
        return EXIT_FAILURE;
    }
    std::cout << "firmware-server: serving " << options->root.string() << " on " << (tls ? "https" : "http")
              << "://" << options->bind << ':'
              << port << std::endl;
    return server.listen_after_bind() ? EXIT_SUCCESS : EXIT_FAILURE;
}

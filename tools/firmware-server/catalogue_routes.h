#pragma once

#include "firmware-server/catalogue_folder.h"

#include <ostream>

namespace httplib {
class Server;
}

// Answers the three catalogue requests and the signature request from `folder`, and writes one line to
// `log` for every request. `log` must outlive the server.
void serveCatalogue(httplib::Server &server, const CatalogueFolder &folder, std::ostream &log);

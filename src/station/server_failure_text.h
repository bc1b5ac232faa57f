#pragma once

#include <QString>

// A failed catalogue, download or signature check in the operator's words. `detail` is the
// firmware client's text (the address, then curl's or the server's reason); `refused` marks what
// came but was not trusted.
QString serverFailureText(const QString &detail, bool refused);

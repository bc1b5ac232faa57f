#pragma once

#include <QString>

// `field` as one cell of a CSV line (RFC 4180 quoting where needed) that a spreadsheet shows as the
// text it is: control characters escaped, and a cell that would start a formula, even behind control
// characters, prefixed with an apostrophe.
QString csvCell(const QString &field);

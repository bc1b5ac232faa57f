#pragma once

#include <QString>

// `serverText` (a firmware name, a trusted comment, a reason that quotes the server) as a terminal or a
// window may show it: every control character but the tab, as an escape sequence would start with one, written as
// \xNN (\u{NNNN} above 0xFF), so that a server cannot move the cursor, recolour or fake a line.
QString shownText(const QString &serverText);

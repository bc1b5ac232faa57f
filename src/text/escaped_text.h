#pragma once

#include <QString>

// Whether a tab stays a tab: on a terminal or in a window it only moves the cursor along its line (and
// separates a trusted comment's fields); in a file's cell it would be a raw control character.
enum class Tabs { Kept, Escaped };

// `outsideText` (an adapter's name, a scanned label, a server's text) as it may be shown: every control
// character, as an escape sequence would start with one, written as \xNN (\u{NNNN} above 0xFF), so that
// the text cannot move the cursor, recolour, fake a line or hide what follows a NUL.
QString escapedControls(const QString &outsideText, Tabs tabs);

// A control character that escapedControls() writes out.
bool isControl(QChar character);

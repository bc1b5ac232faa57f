#pragma once

#include <QString>

// A libpq connection URI or keyword string with any password in it replaced by "***", fit for a
// status line, a journal or an error message. The password is found as libpq reads the address:
// in a URI, between the user's colon and the first '@' before any '/' (a '#', '?' or ':' in it is
// the password's own), and any password= in the query, percent-encoded or not.
QString redactedUrl(const QString &url);

// `text` with every password that `url` holds replaced by "***", as written and as decoded: libpq
// may quote a part of the address it could not read.
QString withoutPassword(const QString &text, const QString &url);

// Whether the address carries a password itself, which then shows in the process list and the
// shell's history.
bool holdsPassword(const QString &url);
// What a program says once at start when it does.
QString passwordInUrlWarning();

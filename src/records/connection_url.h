#pragma once

#include <QString>

// A libpq connection URI or keyword string with any password in it replaced by "***", fit for a
// status line, a journal or an error message.
QString redactedUrl(const QString &url);

// `text` with every password that `url` holds replaced by "***": libpq may quote a part of the
// address it could not read.
QString withoutPassword(const QString &text, const QString &url);

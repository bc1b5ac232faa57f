#pragma once

#include <QByteArray>
#include <QString>

struct Utf8Text {
    QByteArray utf8;
    QString error;
};

// The charset parameter of a Content-Type value, e.g. "windows-1251"; empty when there is none.
QByteArray declaredCharset(const QByteArray &contentType);

// The body re-encoded as UTF-8 from the charset its Content-Type declares, or checked as UTF-8 when it
// declares none. A charset iconv does not know, or bytes invalid in it, are an error.
Utf8Text bodyAsUtf8(const QByteArray &body, const QByteArray &contentType);

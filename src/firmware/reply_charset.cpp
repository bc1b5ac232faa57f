/*
 * Converts a reply body to UTF-8 through iconv. The source charset comes from the Content-Type
 * value; when none is declared, UTF-8 is converted to itself, which turns the conversion into a
 * validity check. On failure the result carries an error and no text.
 */
#include "firmware/reply_charset.h"

#include <QList>

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace {

constexpr char kDefaultCharset[] = "UTF-8";

struct ConverterCloser {
    void operator()(void *converter) const { iconv_close(static_cast<iconv_t>(converter)); }
};
using Converter = std::unique_ptr<void, ConverterCloser>;

QByteArray unquoted(const QByteArray &value)
{
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        return value.mid(1, value.size() - 2);
    return value;
}

}  // namespace

QByteArray declaredCharset(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    // Part 0 is the media type, so parameters start at 1: text/html; Charset="koi8-r" gives
    // koi8-r, as the name is lower-cased and the quotes dropped.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype equals = parts[i].indexOf('=');
        if (equals < 0)
            continue;
        if (parts[i].left(equals).trimmed().toLower() == "charset")
            return unquoted(parts[i].mid(equals + 1).trimmed());
    }
    return {};
}

Utf8Text bodyAsUtf8(const QByteArray &body, const QByteArray &contentType)
{
    Utf8Text text;
    QByteArray charset = declaredCharset(contentType);
    if (charset.isEmpty())
        charset = kDefaultCharset;

    const iconv_t opened = iconv_open(kDefaultCharset, charset.constData());
    if (opened == reinterpret_cast<iconv_t>(-1)) {
        text.error = QStringLiteral("unknown charset %1").arg(QString::fromLatin1(charset));
        return text;
    }
    const Converter converter(opened);

    QByteArray input = body;
    char *in = input.data();
    size_t inLeft = size_t(input.size());
    // A first guess only: 10 bytes of input get 36. An empty body skips the loop and gives empty
    // text.
    QByteArray out(input.size() * 2 + 16, Qt::Uninitialized);
    size_t used = 0;
    while (inLeft > 0) {
        char *outAt = out.data() + used;
        size_t outLeft = size_t(out.size()) - used;
        const size_t converted = iconv(opened, &in, &inLeft, &outAt, &outLeft);
        used = size_t(out.size()) - outLeft;
        if (converted != size_t(-1))
            break;
        // E2BIG means the output is full: iconv has already moved `in` past what it converted, so
        // the next round continues at `used`. Other codes mean invalid or cut-off input.
        if (errno != E2BIG) {
            text.error = QStringLiteral("the reply is not valid %1").arg(QString::fromLatin1(charset));
            return text;
        }
        out.resize(out.size() * 2);
    }
    out.truncate(qsizetype(used));
    text.utf8 = out;
    return text;
}

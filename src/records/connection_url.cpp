#include "records/connection_url.h"

#include <QList>
#include <algorithm>
#include <QRegularExpression>
#include <QUrl>

namespace {

const QString kHidden = QStringLiteral("***");
const QString kSchemeEnd = QStringLiteral("://");

// password=secret or password = 'se cret' in a keyword string.
const QRegularExpression &keywordPassword()
{
    static const QRegularExpression pattern(
        QStringLiteral("(^|\\s)password\\s*=\\s*('(?:[^'\\\\]|\\\\.)*'|\\S*)"));
    return pattern;
}

bool isUri(const QString &url)
{
    return url.contains(kSchemeEnd);
}

struct Span {
    qsizetype start = 0;
    qsizetype length = 0;
};

QString decoded(const QString &text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// Where a URI's passwords are, as libpq parses it.
QList<Span> uriPasswords(const QString &url)
{
    QList<Span> passwords;
    const qsizetype authority = url.indexOf(kSchemeEnd) + kSchemeEnd.size();
    const qsizetype slash = [&] {
        const qsizetype found = url.indexOf(QLatin1Char('/'), authority);
        return found < 0 ? url.size() : found;
    }();
    qsizetype hostStart = authority;
    const qsizetype at = url.indexOf(QLatin1Char('@'), authority);
    if (at >= 0 && at < slash) {
        // libpq ends the password at the first '@'; no host holds one, so a later '@' before the
        // path means the password held it raw, and all of it is hidden.
        const qsizetype lastAt = url.lastIndexOf(QLatin1Char('@'), slash - 1);
        const qsizetype colon = url.indexOf(QLatin1Char(':'), authority);
        if (colon >= 0 && colon < at)
            passwords.append({colon + 1, lastAt - colon - 1});
        hostStart = lastAt + 1;
    }
    const qsizetype query = url.indexOf(QLatin1Char('?'), hostStart);
    if (query < 0)
        return passwords;
    for (qsizetype start = query + 1; start <= url.size();) {
        qsizetype end = url.indexOf(QLatin1Char('&'), start);
        if (end < 0)
            end = url.size();
        const qsizetype equals = url.indexOf(QLatin1Char('='), start);
        if (equals >= 0 && equals < end && decoded(url.mid(start, equals - start)) == QLatin1String("password"))
            passwords.append({equals + 1, end - equals - 1});
        start = end + 1;
    }
    return passwords;
}

QStringList keywordPasswords(const QString &url)
{
    QStringList passwords;
    for (auto match = keywordPassword().globalMatch(url); match.hasNext();) {
        QString password = match.next().captured(2);
        if (password.size() >= 2 && password.startsWith(QLatin1Char('\'')) && password.endsWith(QLatin1Char('\'')))
            password = password.mid(1, password.size() - 2);
        passwords << password;
    }
    return passwords;
}

// Every password the address holds, as written.
QStringList passwords(const QString &url)
{
    if (!isUri(url))
        return keywordPasswords(url);
    QStringList found;
    for (const Span &span : uriPasswords(url))
        found << url.mid(span.start, span.length);
    return found;
}

}  // namespace

QString redactedUrl(const QString &url)
{
    if (!isUri(url)) {
        QString shown = url;
        return shown.replace(keywordPassword(), QStringLiteral("\\1password=") + kHidden);
    }
    QString shown = url;
    const QList<Span> spans = uriPasswords(url);
    for (auto span = spans.crbegin(); span != spans.crend(); ++span) {
        if (span->length > 0)
            shown.replace(span->start, span->length, kHidden);
    }
    return shown;
}

QString withoutPassword(const QString &text, const QString &url)
{
    QString shown = redactedUrl(text);
    for (const QString &password : passwords(url)) {
        for (const QString &form : {password, decoded(password)}) {
            if (!form.isEmpty())
                shown.replace(form, kHidden);
        }
    }
    return shown;
}

bool holdsPassword(const QString &url)
{
    const QStringList found = passwords(url);
    return std::any_of(found.cbegin(), found.cend(), [](const QString &password) { return !password.isEmpty(); });
}

QString passwordInUrlWarning()
{
    return QStringLiteral("the records address holds a password, which other users of this computer can read in "
                          "its process list; put the password in ~/.pgpass (or the file PGPASSFILE names) and "
                          "leave it out of the address");
}

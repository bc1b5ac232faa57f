#include "records/connection_url.h"

#include <QRegularExpression>

namespace {

const QString kHidden = QStringLiteral("***");

// postgresql://user:secret@host: the part between the user's colon and the @ before the host.
const QRegularExpression &userPassword()
{
    static const QRegularExpression pattern(QStringLiteral("^(postgres(?:ql)?://[^:/@?#]*):([^@/?#]*)@"));
    return pattern;
}

// ?password=secret or &password=secret in a URI.
const QRegularExpression &queryPassword()
{
    static const QRegularExpression pattern(QStringLiteral("([?&]password=)([^&#]*)"));
    return pattern;
}

// password=secret or password = 'se cret' in a keyword string.
const QRegularExpression &keywordPassword()
{
    static const QRegularExpression pattern(
        QStringLiteral("(^|\\s)password\\s*=\\s*('(?:[^'\\\\]|\\\\.)*'|\\S*)"));
    return pattern;
}

bool isUri(const QString &url)
{
    return url.contains(QStringLiteral("://"));
}

}  // namespace

QString redactedUrl(const QString &url)
{
    QString shown = url;
    if (isUri(url)) {
        shown.replace(userPassword(), QStringLiteral("\\1:") + kHidden + QLatin1Char('@'));
        shown.replace(queryPassword(), QStringLiteral("\\1") + kHidden);
    } else {
        shown.replace(keywordPassword(), QStringLiteral("\\1password=") + kHidden);
    }
    return shown;
}

QString withoutPassword(const QString &text, const QString &url)
{
    QStringList secrets;
    if (isUri(url)) {
        secrets << userPassword().match(url).captured(2);
        for (auto match = queryPassword().globalMatch(url); match.hasNext();)
            secrets << match.next().captured(2);
    } else {
        for (auto match = keywordPassword().globalMatch(url); match.hasNext();)
            secrets << match.next().captured(2);
    }
    QString shown = redactedUrl(text);
    for (QString secret : std::as_const(secrets)) {
        if (secret.size() >= 2 && secret.startsWith(QLatin1Char('\'')) && secret.endsWith(QLatin1Char('\'')))
            secret = secret.mid(1, secret.size() - 2);
        if (!secret.isEmpty())
            shown.replace(secret, kHidden);
    }
    return shown;
}

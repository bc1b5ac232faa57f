/*
 * Turns an English failure text into one message for the operator. The checks run from the surest
 * to the vaguest: the refused flag, then a status number, then known phrases, and a general
 * message when none of them fits.
 */
#include "station/server_failure_text.h"

#include "station/station_texts.h"

#include <QRegularExpression>
#include <utility>

namespace {

// Pieces of curl's and the firmware client's English texts, first match wins.
const std::pair<QLatin1String, const QString *> kWords[] = {
    {QLatin1String("certificate"), &station_text::kServerCertificate},
    {QLatin1String("SSL"), &station_text::kServerCertificate},
    {QLatin1String("redirected"), &station_text::kServerRedirected},
    {QLatin1String("resolve"), &station_text::kServerUnknownHost},
    {QLatin1String("connect"), &station_text::kServerUnreachable},
    {QLatin1String("timed out"), &station_text::kServerSilent},
    {QLatin1String("Timeout"), &station_text::kServerSilent},
    {QLatin1String("longer than"), &station_text::kServerTooLong},
    {QLatin1String("is empty"), &station_text::kServerEmptyImage},
    {QLatin1String("cannot write"), &station_text::kCannotWriteImage},
    {QLatin1String("the reply is"), &station_text::kServerGarbled},
    {QLatin1String("charset"), &station_text::kServerGarbled},
    {QLatin1String("firmware list is"), &station_text::kServerGarbled},
    {QLatin1String("is not a string"), &station_text::kServerGarbled},
    {QLatin1String("is not an object"), &station_text::kServerGarbled},
};

}  // namespace

QString serverFailureText(const QString &detail, bool refused)
{
    // A refusal wins whatever the detail says.
    if (refused)
        return station_text::kServerRefused;
    static const QRegularExpression status(QStringLiteral("status (\\d+)"));
    const QRegularExpressionMatch match = status.match(detail);
    // "status 404" has a message of its own; "status 503" puts 503 into the general status text.
    if (match.hasMatch())
        return match.captured(1) == QLatin1String("404") ? station_text::kServerNotFound
                                                         : station_text::kServerStatus.arg(match.captured(1));
    // Order decides where a text holds several pieces: "SSL connect error" is reported as a
    // certificate problem because SSL stands before connect, and "Connection timed out" as
    // unreachable because connect stands before timed out. The table holds pointers, so the
    // messages are read only now, whatever order the globals were set up in.
    for (const auto &[piece, words] : kWords) {
        if (detail.contains(piece, Qt::CaseInsensitive))
            return *words;
    }
    return station_text::kServerFailed;
}

/*
 * Fetches one HTTP reply at a time over libcurl, blocking the caller, and sorts what can go wrong
 * into FirmwareFailureKind values. httpGet and httpPostForm both go through transfer(), which sets
 * up a fresh curl handle, bounds time, size and redirects, and fills an HttpReply. curl calls back
 * into receiveBody and abortWhenStopped during the transfer, and these can end it early. A status
 * outside 2xx still counts as a complete reply here; replyFailure turns it into a failure, while
 * notFound lets a caller treat 404 apart.
 */
#include "firmware/http_client.h"

#include "firmware/server_api.h"
#include "firmware/trust_settings.h"

#include <QFile>

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// Past this many redirects curl gives up with an error that kindOf has no case for, so it is
// reported as Other.
constexpr long kRedirectLimit = 10;
// Redirects must not lead to a local file or another kind of server.
constexpr char kAllowedProtocols[] = "http,https";
// A verified server must not hand the exchange on to an unverified one.
constexpr char kSecureProtocols[] = "https";
// Compared against a lower-cased address, as a scheme may be written in any case. The colon
// belongs to the test: it ends the scheme.
constexpr char kSecureScheme[] = "https:";
// Below one byte per second for the whole stall limit counts as a stall.
constexpr long kStallBytesPerSecond = 1;
constexpr long kNotFound = 404;

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

void initCurlOnce()
{
    // The initialiser of a function-local static runs once even when several threads arrive
    // together, and later calls skip it. It has to run before the first curl_easy_init.
    [[maybe_unused]] static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
}

// Shared between transfer() and receiveBody by pointer, so it must outlive curl_easy_perform.
// overLimit tells a body cut off here from a write error of curl's own.
struct BodyReceiver {
    QByteArray body;
    qint64 maxBytes = 0;
    bool overLimit = false;
};

// curl calls this for each piece of the body. The limit is tested before appending, so the body
// never grows past maxBytes: with a limit of 10 and 8 bytes held, a piece of 2 is taken and a
// piece of 3 is refused whole.
size_t receiveBody(char *data, size_t size, size_t count, void *userData)
{
    auto *receiver = static_cast<BodyReceiver *>(userData);
    const size_t bytes = size * count;
    if (receiver->body.size() + qint64(bytes) > receiver->maxBytes) {
        receiver->overLimit = true;
        return 0;  // anything short of `bytes` makes curl abort the transfer
    }
    receiver->body.append(data, qsizetype(bytes));
    return bytes;
}

// curl calls this regularly during a transfer, also while no data flows, so a stop is noticed on a
// silent connection too. The abort comes back as CURLE_ABORTED_BY_CALLBACK, which kindOf reads as
// Stopped.
int abortWhenStopped(void *stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic_bool *>(stop)->load() ? 1 : 0;  // non-zero aborts the transfer
}

// A time-out before any connection was made leaves the server unreached, not silent.
bool connected(CURL *handle)
{
    curl_off_t connectMicroseconds = 0;
    return curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connectMicroseconds) == CURLE_OK
        && connectMicroseconds > 0;
}

// `connected` matters for a time-out alone: curl uses one code for the connect limit, the stall
// limit and the whole deadline. CURLE_PEER_FAILED_VERIFICATION and a redirect to a plain address
// are picked out by transfer() before it calls this.
FirmwareFailureKind kindOf(CURLcode result, bool connected)
{
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return FirmwareFailureKind::UnknownHost;
    case CURLE_COULDNT_CONNECT:
        return FirmwareFailureKind::Unreachable;
    case CURLE_OPERATION_TIMEDOUT:
        return connected ? FirmwareFailureKind::TimedOut : FirmwareFailureKind::Unreachable;
    case CURLE_ABORTED_BY_CALLBACK:
        return FirmwareFailureKind::Stopped;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return FirmwareFailureKind::Interrupted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        return FirmwareFailureKind::Certificate;
    default:
        return FirmwareFailureKind::Other;
    }
}

// What is left of the request's own deadline and of its command's, at least a millisecond (curl reads 0 as
// no limit at all); none when the command's has passed.
std::optional<long> millisecondsLeft(const RequestLimits &limits)
{
    using namespace std::chrono;
    // With a deadline of 60 s and 12.5 s left of the command, the result is 12500; without a
    // command end it is 60000.
    milliseconds left = duration_cast<milliseconds>(limits.deadline);
    if (limits.commandEnd) {
        const auto commandLeft = duration_cast<milliseconds>(*limits.commandEnd - steady_clock::now());
        // The cast drops fractions, so less than a whole millisecond left already counts as
        // passed.
        if (commandLeft <= milliseconds::zero())
            return std::nullopt;
        left = std::min(left, commandLeft);
    }
    return long(std::max(left, milliseconds(1)).count());
}

// A null formBody makes a GET, any other a POST. On failure the reply carries just the failure:
// status stays 0 and the body empty, even if part of it had arrived.
HttpReply transfer(const QString &url, const QByteArray *formBody, qint64 maxBodyBytes,
                   const RequestLimits &limits)
{
    initCurlOnce();
    HttpReply reply;
    CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        reply.failure = {FirmwareFailureKind::Other, QStringLiteral("cannot start an HTTP transfer")};
        return reply;
    }
    // Worked out before anything is sent, so a command whose time is up makes no further request.
    const std::optional<long> timeLeft = millisecondsLeft(limits);
    if (!timeLeft) {
        reply.failure = {FirmwareFailureKind::TimedOut, QStringLiteral("the command's time limit has passed")};
        return reply;
    }
    const QByteArray urlBytes = url.toUtf8();
    const bool secure = urlBytes.toLower().startsWith(kSecureScheme);
    // Zeroed so that an empty text can be told below: curl does not fill it for every error, and
    // curl_easy_strerror then supplies the reason.
    char errorText[CURL_ERROR_SIZE] = {};
    BodyReceiver receiver;
    receiver.maxBytes = maxBodyBytes;

    CURL *handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    // Keeps libcurl from using signals for its time-outs, which would be process-wide and
    // unsuitable for a program with several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kRedirectLimit);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, secure ? kSecureProtocols : kAllowedProtocols);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, long(limits.connect.count()));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, long(limits.stall.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, *timeLeft);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &receiver);
    if (limits.stop) {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, abortWhenStopped);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic_bool *>(limits.stop));
        // curl leaves the progress callback uncalled unless this is switched to 0; without it the
        // stop flag would have no effect.
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
    // Peer and host name checks stay at libcurl's defaults (on); only the trusted CAs can change.
    const QByteArray caFile = QFile::encodeName(trustedCaFile());
    if (!caFile.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.constData());
        // Clears the default CA directory as well, so that the given file replaces the trusted CAs
        // instead of adding to them.
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }

    HeaderList headers(nullptr, &curl_slist_free_all);
    if (formBody) {
        const QByteArray contentType = QByteArray("Content-Type: ") + server_api::kFormContentType;
        headers.reset(curl_slist_append(nullptr, contentType.constData()));
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, long(formBody->size()));
        // curl keeps this pointer without copying the bytes, so the caller's formBody must stay
        // alive and unchanged until curl_easy_perform returns. The size is given explicitly, so
        // the body is not measured by a terminating zero.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, formBody->constData());
    }

    const CURLcode result = curl_easy_perform(handle);
    // Tested before `result`: the refused piece makes curl report a write error, which would
    // otherwise end up as Other.
    if (receiver.overLimit) {
        reply.failure = {FirmwareFailureKind::TooLong,
                         QStringLiteral("the reply is longer than %1 bytes").arg(maxBodyBytes)};
        return reply;
    }
    if (result != CURLE_OK) {
        const QString reason = QString::fromUtf8(errorText[0] != '\0' ? errorText : curl_easy_strerror(result));
        // After a refused redirect the effective address is where it pointed.
        const char *reached = nullptr;
        // `reached` may stay null, which gives an empty QByteArray.
        curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &reached);
        const QByteArray reachedUrl(reached);
        if (result == CURLE_PEER_FAILED_VERIFICATION)
            reply.failure = {FirmwareFailureKind::Certificate,
                             QStringLiteral("the server's certificate was refused (%1)").arg(reason)};
        else if (secure && result == CURLE_UNSUPPORTED_PROTOCOL && !reachedUrl.toLower().startsWith(kSecureScheme))
            reply.failure = {FirmwareFailureKind::InsecureRedirect,
                             QStringLiteral("the HTTPS server redirected to %1, which is not an HTTPS address")
                                 .arg(QString::fromUtf8(reachedUrl))};
        else
            reply.failure = {kindOf(result, connected(handle)), reason};
        return reply;
    }
    // With redirects followed, this is the status of the last answer. Error statuses such as 404
    // or 500 get here too, since curl counts them as a completed transfer.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
    const char *contentType = nullptr;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &contentType);
    // A reply without a Content-Type leaves the pointer null, and the field then stays empty.
    reply.contentType = QByteArray(contentType);
    reply.body = std::move(receiver.body);
    return reply;
}

}  // namespace

HttpReply httpPostForm(const QString &url, const QByteArray &formBody, qint64 maxBodyBytes,
                       const RequestLimits &limits)
{
    return transfer(url, &formBody, maxBodyBytes, limits);
}

HttpReply httpGet(const QString &url, qint64 maxBodyBytes, const RequestLimits &limits)
{
    return transfer(url, nullptr, maxBodyBytes, limits);
}

FirmwareFailure replyFailure(const HttpReply &reply)
{
    // The transfer's failure goes first: its status is 0, which would otherwise be reported as the
    // server's answer.
    if (reply.failure.failed())
        return reply.failure;
    if (reply.status < 200 || reply.status > 299)
        return {FirmwareFailureKind::Status, QStringLiteral("the server answered with status %1").arg(reply.status),
                reply.status};
    return {};
}

bool notFound(const HttpReply &reply)
{
    return !reply.failure.failed() && reply.status == kNotFound;
}

/*
 * Runs one blocking HTTP request through libcurl and reports what came or why it failed. GET and
 * POST share one path and differ only in whether a form body is handed to it; each request gets a
 * fresh handle, while callbacks gather the reply and can end it early. A reply with an error
 * carries no body. Without an error the caller still has to judge the status, since a 404 or 500
 * is a finished transfer here.
 */
#include "firmware/http_client.h"

#include "firmware/server_api.h"
#include "firmware/trust_settings.h"

#include <QFile>

#include <curl/curl.h>

#include <memory>

namespace {

// An eleventh redirect ends the transfer with an error, so a redirect loop ends too.
constexpr long kRedirectLimit = 10;
// Redirects must not lead to a local file or another kind of server.
constexpr char kAllowedProtocols[] = "http,https";
// A verified server must not hand the exchange on to an unverified one.
constexpr char kSecureProtocols[] = "https";
constexpr char kSecureScheme[] = "https:";
// Below one byte per second for the whole stall limit counts as a stall.
constexpr long kStallBytesPerSecond = 1;

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// A static local is initialised once even when several threads arrive together, and libcurl's
// global setup has to be done before a handle is used.
void initCurlOnce()
{
    [[maybe_unused]] static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
}

struct BodyReceiver {
    QByteArray body;
    qint64 maxBytes = 0;
    bool overLimit = false;
};

size_t receiveBody(char *data, size_t size, size_t count, void *userData)
{
    auto *receiver = static_cast<BodyReceiver *>(userData);
    const size_t bytes = size * count;
    // Tested before appending, so the body never grows past the limit. With a limit of 10 and 8
    // bytes held, a block of 2 is taken and a block of 3 ends the transfer.
    if (receiver->body.size() + qint64(bytes) > receiver->maxBytes) {
        receiver->overLimit = true;
        return 0;  // anything short of `bytes` makes curl abort the transfer
    }
    receiver->body.append(data, qsizetype(bytes));
    return bytes;
}

// libcurl calls this repeatedly during a transfer, even while no data flows, so another thread can
// end a waiting request by setting the flag.
int abortWhenStopped(void *stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic_bool *>(stop)->load() ? 1 : 0;  // non-zero aborts the transfer
}

HttpReply transfer(const QString &url, const QByteArray *formBody, qint64 maxBodyBytes,
                   const RequestLimits &limits)
{
    initCurlOnce();
    HttpReply reply;
    CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        reply.error = QStringLiteral("cannot start an HTTP transfer");
        return reply;
    }
    const QByteArray urlBytes = url.toUtf8();
    const bool secure = urlBytes.toLower().startsWith(kSecureScheme);
    char errorText[CURL_ERROR_SIZE] = {};
    BodyReceiver receiver;
    receiver.maxBytes = maxBodyBytes;

    CURL *handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kRedirectLimit);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, secure ? kSecureProtocols : kAllowedProtocols);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, long(limits.connect.count()));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, long(limits.stall.count()));
    // Caps the whole exchange, even one that keeps moving fast enough to pass the stall test. Zero
    // would mean no cap.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(std::chrono::milliseconds(limits.deadline).count()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &receiver);
    if (limits.stop) {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, abortWhenStopped);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic_bool *>(limits.stop));
        // Progress calls are off by default; without this line the stop flag would never be read.
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
    // Peer and host name checks stay at libcurl's defaults (on); only the trusted CAs can change.
    const QByteArray caFile = QFile::encodeName(trustedCaFile());
    if (!caFile.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.constData());
        // Clears the default certificate directory, so that only the CAs in the given file count.
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }

    // libcurl does not copy the header list, so its owner is declared out here, where it outlives
    // the transfer.
    HeaderList headers(nullptr, &curl_slist_free_all);
    if (formBody) {
        const QByteArray contentType = QByteArray("Content-Type: ") + server_api::kFormContentType;
        headers.reset(curl_slist_append(nullptr, contentType.constData()));
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
        // The size is given explicitly, so a zero byte does not end the body early. The body
        // itself is not copied and must stay alive until the transfer is over.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, long(formBody->size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, formBody->constData());
    }

    const CURLcode result = curl_easy_perform(handle);
    // Asked before the result code, because libcurl reports the receiver's abort merely as a write
    // error.
    if (receiver.overLimit) {
        reply.error = QStringLiteral("the reply is longer than %1 bytes").arg(maxBodyBytes);
        return reply;
    }
    if (result != CURLE_OK) {
        // libcurl does not fill the error buffer for every failure, so its general text for the
        // code stands in when the buffer is empty.
        const QString reason = QString::fromUtf8(errorText[0] != '\0' ? errorText : curl_easy_strerror(result));
        // After a refused redirect the effective address is where it pointed.
        const char *reached = nullptr;
        curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &reached);
        const QByteArray reachedUrl(reached);
        if (result == CURLE_PEER_FAILED_VERIFICATION)
            reply.error = QStringLiteral("the server's certificate was refused (%1)").arg(reason);
        else if (secure && result == CURLE_UNSUPPORTED_PROTOCOL && !reachedUrl.toLower().startsWith(kSecureScheme))
            reply.error = QStringLiteral("the HTTPS server redirected to %1, which is not an HTTPS address")
                              .arg(QString::fromUtf8(reachedUrl));
        else
            reply.error = reason;
        return reply;
    }
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
    const char *contentType = nullptr;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &contentType);
    // The pointer stays null when the server sent no Content-Type, and the byte array is then
    // empty.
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

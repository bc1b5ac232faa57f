#pragma once

#include "firmware/firmware_failure.h"
#include "firmware/request_limits.h"

#include <QByteArray>
#include <QString>

struct HttpReply {
    // Set when no complete reply arrived: no connection, a stall, a cut, a deadline, or a body over its limit.
    // A status outside 2xx is no failure here.
    FirmwareFailure failure;
    long status = 0;
    QByteArray contentType;
    QByteArray body;
};

// Both block the calling thread until the reply is complete or has failed; no event loop runs meanwhile.
// Redirects are followed, from an https:// address only to https:// ones. A body longer than `maxBodyBytes`
// aborts the transfer.
HttpReply httpPostForm(const QString &url, const QByteArray &formBody, qint64 maxBodyBytes,
                       const RequestLimits &limits);
HttpReply httpGet(const QString &url, qint64 maxBodyBytes, const RequestLimits &limits);

// The reply's own failure, or Status for a status outside 2xx; none for a complete 2xx reply.
FirmwareFailure replyFailure(const HttpReply &reply);
// A complete reply with status 404.
bool notFound(const HttpReply &reply);

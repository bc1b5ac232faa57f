/*
 * Brings the trusted root up to date by asking the server for one version after another.
 * trustedRoot gives the starting point from what is kept on this computer, and walkRootChain
 * fetches, checks and keeps each successor before asking for the next. Both return the last root
 * that held together with any failure, so a caller must look at the failure before relying on the
 * root. The kept roots and the record at acceptedSerialsPath() are state that other running
 * fetches may change meanwhile.
 */
#include "firmware/root_chain.h"

#include "firmware/accepted_serials.h"
#include "firmware/http_client.h"
#include "firmware/server_api.h"
#include "image/image_signature.h"
#include "image/kept_roots.h"
#include "image/minisign_format.h"
#include "image/utc_time.h"

namespace {

// Far beyond a root of a few keys, and its signatures.
constexpr qint64 kRootReplyLimit = 1 << 20;

// A 404 sets both `missing` and `failure`, so the caller decides whether it is the end of the
// chain or an error.
struct RootReply {
    QByteArray body;
    FirmwareFailure failure;
    bool missing = false;  // answered 404
};

RootReply rootReply(const QString &url, const RequestLimits &limits)
{
    const HttpReply reply = httpGet(url, kRootReplyLimit, limits);
    if (notFound(reply))
        return {{},
                {FirmwareFailureKind::Status, QStringLiteral("%1: the server has no such root").arg(url), reply.status},
                true};
    const FirmwareFailure failure = replyFailure(reply);
    if (failure.failed())
        return {{}, prefixed(url, failure), false};
    return {reply.body, {}, false};
}

// Names the record's entry after the first of the build's keys; `trust.keys` must not be empty.
QByteArray rootId(const TrustedRoots &trust)
{
    return keyIdHex(trust.keys.first());
}

}  // namespace

WalkedRoot trustedRoot(const TrustedRoots &trust)
{
    const CurrentRoot kept = keptRoot(trust);
    if (!kept.error.isEmpty())
        return {kept.root, {FirmwareFailureKind::KeptRootsBroken, kept.error}};
    const RecordedRoot recorded = recordedRootVersion(acceptedSerialsPath(), rootId(trust));
    if (recorded.failure.failed())
        return {kept.root, recorded.failure};
    // Just a shortfall is refused: recorded 3 with kept 2 fails, while recorded 2 with kept 3
    // passes.
    if (kept.root.version < recorded.version)
        return {kept.root,
                {FirmwareFailureKind::KeptRootsBroken,
                 QStringLiteral("root version %1 was trusted here, but the kept roots reach only version %2: remove "
                                "the record of accepted catalogues by hand to start afresh")
                     .arg(recorded.version)
                     .arg(kept.root.version)}};
    return {kept.root, {}};
}

WalkedRoot walkRootChain(const QString &baseUrl, const TrustedRoots &trust, const RequestLimits &limits,
                         const QDateTime &now)
{
    WalkedRoot walked = trustedRoot(trust);
    if (walked.failure.failed())
        return walked;
    // From a kept version 2 this asks for 3, then 4, and ends at the first version answered with
    // 404. Each request gets the same limits; a commandEnd in them is a fixed point in time, so it
    // bounds the whole walk and not one step.
    for (;;) {
        const int next = walked.root.version + 1;
        const RootReply json = rootReply(versionQueryUrl(baseUrl, server_api::kRootPath, next), limits);
        // Must come before the failure test, as a 404 carries a failure too and would turn the
        // normal end of the chain into an error.
        if (json.missing)
            break;
        if (json.failure.failed())
            return {walked.root, json.failure};
        const RootReply signatures = rootReply(versionQueryUrl(baseUrl, server_api::kRootSignaturePath, next), limits);
        if (signatures.failure.failed()) {
            FirmwareFailure failure =
                prefixed(QStringLiteral("cannot fetch the signatures of root version %1").arg(next), signatures.failure);
            // A root published without its signatures is one that is not trusted.
            if (signatures.missing)
                failure.kind = FirmwareFailureKind::RootRefused;
            return {walked.root, failure};
        }
        const QString refusedText = QStringLiteral("the server's root version %1 is refused").arg(next);
        // Checked against the root trusted so far, before anything is written, so a refused
        // successor leaves the kept roots as they were.
        const ParsedRoot following = followingRoot(walked.root, json.body, signatures.body);
        if (!following.error.isEmpty())
            return {walked.root, prefixed(refusedText, {FirmwareFailureKind::RootRefused, following.error})};
        // The write is handed over as a callback, so that acceptRootVersion handles keeping the
        // root and recording its version together.
        const FirmwareFailure accepted = acceptRootVersion(acceptedSerialsPath(), rootId(trust), next, [&] {
            return keepRoot(trust, next, json.body, signatures.body);
        });
        if (accepted.failed())
            return {walked.root, prefixed(refusedText, accepted)};
        // Read back, as a fetch running at once may have kept this version, or a later one, first.
        walked = trustedRoot(trust);
        if (walked.failure.failed())
            return walked;
    }
    // Tested after the loop, as an expired root may still lead to a valid later one. A root
    // without a valid expiry date passes, and the moment of expiry itself already counts as
    // expired.
    if (walked.root.expires.isValid() && now >= walked.root.expires)
        return {walked.root,
                {FirmwareFailureKind::RootExpired,
                 QStringLiteral("the newest root, version %1, expired at %2, and this computer's clock reads %3; if "
                                "the clock is wrong, set it right, otherwise the server lacks a newer root")
                     .arg(walked.root.version)
                     .arg(utcText(walked.root.expires), utcText(now))}};
    return walked;
}

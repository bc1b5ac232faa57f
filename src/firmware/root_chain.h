#pragma once

#include "firmware/firmware_failure.h"
#include "firmware/request_limits.h"
#include "image/signed_root.h"
#include "image/trusted_roots.h"

#include <QDateTime>
#include <QString>

// The newest root a keyed client can trust: the one it kept last, walked forward over every later version the
// server has. A refusal kind (RootRefused, RootExpired, KeptRootsBroken) tells a root that came but is not
// trusted, or an expired last one, from a server that could not be reached.
struct WalkedRoot {
    Root root;
    FirmwareFailure failure;  // none on success
};

// Asks the server for the root after the highest one trusted here (the build's keys are version 0) until it
// answers 404: each must follow the one before (see followingRoot), and each is kept and recorded, so that a
// refusal leaves the last good one trusted. The last root must not have expired by `now`; one passed on the
// way may have.
WalkedRoot walkRootChain(const QString &baseUrl, const TrustedRoots &trust, const RequestLimits &limits,
                         const QDateTime &now);

// The kept root, read back and checked against the record that it never went down; no server asked.
WalkedRoot trustedRoot(const TrustedRoots &trust);

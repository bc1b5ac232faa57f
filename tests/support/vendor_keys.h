#pragma once

#include "support/minisign_keys.h"

#include <QString>

// The vendor's key pair and a stranger's, made by the minisign tool with the test object; the
// test case's initTestCase checks failure().
struct VendorKeys {
    MinisignKeys vendor;
    MinisignKeys stranger;

    // Empty when the tool made both pairs, else what it said.
    QString failure() const
    {
        for (const MinisignKeys *keys : {&vendor, &stranger}) {
            if (keys->publicKey().isEmpty())
                return keys->error().isEmpty() ? QStringLiteral("minisign made no key") : keys->error();
        }
        return {};
    }
};

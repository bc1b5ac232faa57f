#pragma once

#include <QByteArray>

// What kept records from the database, as a kind the programs put into their own words.
enum class DatabaseProblem {
    None,
    // Nothing answered at the address: refused, no route, no such host, or the server going down.
    Unreachable,
    TimedOut,
    AuthenticationFailed,
    DatabaseMissing,
    // The server refused a record for what it holds (a value out of range, too long for an index,
    // a constraint): that record is set aside, and the others go on.
    RecordRefused,
    Other,
};

// The kind of the SQLSTATE the server reported.
DatabaseProblem problemOfState(const QByteArray &sqlState);

#include "records/database_problem.h"

DatabaseProblem problemOfState(const QByteArray &sqlState)
{
    const QByteArray kind = sqlState.left(2);
    // 22: data exception, 23: integrity constraint, 54: program limit (an index row too large).
    if (kind == "22" || kind == "23" || kind == "54")
        return DatabaseProblem::RecordRefused;
    if (kind == "28")
        return DatabaseProblem::AuthenticationFailed;
    if (sqlState == "3D000")
        return DatabaseProblem::DatabaseMissing;
    // statement_timeout ended the statement.
    if (sqlState == "57014")
        return DatabaseProblem::TimedOut;
    // 08: connection exception; 57P: the server shutting down or starting.
    if (kind == "08" || sqlState.startsWith("57P"))
        return DatabaseProblem::Unreachable;
    return DatabaseProblem::Other;
}

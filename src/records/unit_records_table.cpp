/*
 * Builds the parts of a multi-row insert: the statement text with numbered placeholders, and the
 * flat list of text values that fills them. Both follow the one column list below, row after row,
 * so the value for a placeholder is found by position alone. The same rows have to go into both
 * calls: the statement is given their count, the parameters the rows themselves.
 */
#include "records/unit_records_table.h"

#include "records/unit_records_schema.h"

#include <QLocale>

namespace {

// The order is a contract with unitRecordsParameters: a column added, removed or moved here needs
// the same change there, or values land in the wrong columns.
const char *const kColumns[] = {"id",       "station",      "program",         "version",  "finished_at",
                                "seconds",  "port",         "serial_number",   "manufacturer",
                                "product",  "location",     "label",           "type",     "firmware",
                                "sha256",   "catalogue_serial", "result",      "reason",   "verified",
                                "name",     "accepted",     "refused",         "attempt",  "unit",
                                "shift",    "started_at",   "wait_seconds",    "transfer_seconds",
                                "operator", "work_order"};
constexpr int kColumnCount = int(std::size(kColumns));

// A text parameter ends at its first zero byte, and an adapter's name may hold one.
std::string utf8(QString text)
{
    return text.replace(QChar(0), QChar::ReplacementCharacter).toStdString();
}

// Not std::to_string: it follows the process's locale, which may write a decimal comma.
std::string number(double value)
{
    // The shortest digits that read back as the same double, so 0.1 goes out as "0.1" and nothing
    // is lost.
    return QString::number(value, 'g', QLocale::FloatingPointShortest).toStdString();
}

}  // namespace

const char *unitRecordsSchema()
{
    return kUnitRecordsSchemaSql;
}

int unitRecordsColumnCount()
{
    return kColumnCount;
}

std::vector<std::string> unitRecordsColumns()
{
    return {std::begin(kColumns), std::end(kColumns)};
}

// Needs at least one row, since VALUES cannot be empty. PostgreSQL takes at most 65535 parameters
// in a statement, which at 30 columns is 2184 rows.
std::string insertUnitRecordsSql(int rows)
{
    std::string sql = std::string("INSERT INTO ") + kUnitRecordsTable + " (";
    for (int column = 0; column < kColumnCount; ++column)
        sql += (column ? ", " : "") + std::string(kColumns[column]);
    sql += ") VALUES ";
    for (int row = 0; row < rows; ++row) {
        sql += row ? ", (" : "(";
        // Placeholders count from 1 and run on across rows: with 30 columns the second row starts
        // at 1 * 30 + 0 + 1, or $31.
        for (int column = 0; column < kColumnCount; ++column)
            sql += (column ? ", $" : "$") + std::to_string(row * kColumnCount + column + 1);
        sql += ')';
    }
    return sql + " ON CONFLICT (id) DO NOTHING";
}

std::vector<std::optional<std::string>> unitRecordsParameters(const QList<UnitRecordRow> &rows)
{
    std::vector<std::optional<std::string>> values;
    values.reserve(std::size_t(rows.size()) * kColumnCount);
    for (const UnitRecordRow &row : rows) {
        // Missing text goes as an empty string; only an empty optional, a null shift or an invalid
        // start time becomes null. Times are turned to UTC first, so the text ends in Z and does
        // not depend on the station's time zone.
        values.insert(values.end(),
                      {utf8(row.id.toString(QUuid::WithoutBraces)), utf8(row.station), utf8(row.program),
                       utf8(row.version), utf8(row.finishedAt.toUTC().toString(Qt::ISODateWithMs)),
                       number(row.seconds), utf8(row.port), utf8(row.serialNumber), utf8(row.manufacturer),
                       utf8(row.product), utf8(row.location), utf8(row.label), utf8(row.type), utf8(row.firmware),
                       utf8(QString::fromLatin1(row.sha256)),
                       row.catalogueSerial ? std::optional(std::to_string(*row.catalogueSerial)) : std::nullopt,
                       utf8(row.result), utf8(row.reason), utf8(row.verified), utf8(row.name),
                       std::to_string(row.accepted), std::to_string(row.refused),
                       row.attempt ? std::optional(std::to_string(*row.attempt)) : std::nullopt, utf8(row.unit),
                       row.shift.isNull() ? std::nullopt : std::optional(utf8(row.shift.toString(QUuid::WithoutBraces))),
                       row.startedAt.isValid()
                           ? std::optional(utf8(row.startedAt.toUTC().toString(Qt::ISODateWithMs)))
                           : std::nullopt,
                       row.waitSeconds ? std::optional(number(*row.waitSeconds)) : std::nullopt,
                       row.transferSeconds ? std::optional(number(*row.transferSeconds)) : std::nullopt,
                       utf8(row.operatorName), utf8(row.workOrder)});
    }
    return values;
}

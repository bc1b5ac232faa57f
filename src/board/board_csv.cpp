#include "board/board_csv.h"

#include <QDateTime>
#include <cstdio>

namespace {

const char kHeader[] = "time,port,serial number,firmware,sha256,result,seconds,accepted,refused,"
                       "type,verified,name,manufacturer,product,location,label,attempt,unit,wait,transfer";
const char kLineEnd[] = "\r\n";

// A spreadsheet runs a cell that starts with one of these as a formula, and some skip the control
// characters and spaces in front of one first; the record's texts come from units and operators.
const std::string kFormulaStarts = "=+-@";
const std::string kGuardedStarts = "=+-@\t\r";

bool isControlOrSpace(char c)
{
    return (static_cast<unsigned char>(c) < 0x20) || c == ' ' || c == 0x7f;
}

bool looksLikeFormula(const std::string &text)
{
    if (text.empty())
        return false;
    if (kGuardedStarts.find(text.front()) != std::string::npos)
        return true;
    std::size_t first = 0;
    while (first < text.size() && isControlOrSpace(text[first]))
        ++first;
    return first > 0 && first < text.size() && kFormulaStarts.find(text[first]) != std::string::npos;
}

std::string field(const Value &value)
{
    std::string text = value.value_or(std::string());
    const bool formula = looksLikeFormula(text);
    if (formula)
        text.insert(text.begin(), '\'');
    else if (text.find_first_of(",\"\n\r") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + '"';
}

std::string threeDecimals(const Value &value)
{
    if (!value)
        return {};
    char text[64];
    std::snprintf(text, sizeof(text), "%.3f", std::stod(*value));
    return text;
}

std::string plain(const Value &value)
{
    return value.value_or(std::string());
}

// Local time with its offset from UTC, as the stations write it.
std::string localTime(const Value &value)
{
    const QDateTime utc = QDateTime::fromString(QString::fromStdString(plain(value)), Qt::ISODateWithMs);
    const QDateTime local = utc.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

}  // namespace

std::string reportCsv(const Rows &rows)
{
    std::string report = std::string(kHeader) + kLineEnd;
    for (const Row &row : rows) {
        report += field(localTime(row[0]));
        for (const std::size_t column : {1, 2, 3})
            report += ',' + field(row[column]);
        report += ',' + plain(row[4]);
        report += ',' + field(row[5]);
        report += ',' + threeDecimals(row[6]);
        report += ',' + plain(row[7]) + ',' + plain(row[8]);
        for (const std::size_t column : {9, 10, 11, 12, 13, 14, 15})
            report += ',' + field(row[column]);
        report += ',' + plain(row[16]);
        report += ',' + field(row[17]);
        report += ',' + threeDecimals(row[18]) + ',' + threeDecimals(row[19]);
        report += kLineEnd;
    }
    return report;
}

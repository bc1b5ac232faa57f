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

// Local time with its offset from UTC, as the stations write it, from the database's UTC text
// ("2027-01-01T21:15:00.250Z"). A week's export is some 80,000 rows: the offset is looked up once
// per hour of UTC, within which it cannot change where it is whole hours.
class LocalTimes {
public:
    std::string operator()(const Value &value)
    {
        const std::string utc = plain(value);
        if (utc.size() < kSecondsEnd)
            return utc;
        if (utc.compare(0, kHourEnd, hour_) != 0)
            lookUp(utc.substr(0, kHourEnd));
        if (!wholeHours_)
            return withOffset(parsed(utc)).toStdString();
        return localHour_ + utc.substr(kHourEnd, kSecondsEnd - kHourEnd) + offset_;
    }

private:
    static constexpr std::size_t kHourEnd = 13;     // "2027-01-01T21"
    static constexpr std::size_t kSecondsEnd = 19;  // ":15:00"

    static QDateTime parsed(const std::string &utc)
    {
        return QDateTime::fromString(QString::fromStdString(utc), Qt::ISODateWithMs);
    }

    static QString withOffset(const QDateTime &utc)
    {
        const QDateTime local = utc.toLocalTime();
        return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
    }

    void lookUp(const std::string &hour)
    {
        hour_ = hour;
        const QDateTime start = parsed(hour + ":00:00.000Z");
        wholeHours_ = start.toLocalTime().offsetFromUtc() % 3600 == 0;
        // "2027-01-02T00:00:00+03:00": the local hour, then the offset after the seconds.
        const std::string shown = withOffset(start).toStdString();
        localHour_ = shown.substr(0, kHourEnd);
        offset_ = shown.substr(kSecondsEnd);
    }

    std::string hour_;
    std::string localHour_;
    std::string offset_;
    bool wholeHours_ = true;
};

}  // namespace

std::string reportCsv(const Rows &rows)
{
    std::string report = std::string(kHeader) + kLineEnd;
    LocalTimes localTime;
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

/*
 * Splits CSV text into records in one pass over its characters, then turns each record after the
 * first into a hash keyed by the first record's fields.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// A CSV report's lines after its header, each field under its column's name: quoted fields (with
// their doubled quotes and line breaks) read as a spreadsheet reads them.
using CsvRow = QHash<QString, QString>;

inline QList<QStringList> csvRecords(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> records;
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar character = text[at];
        // Inside quotes, commas and line breaks are plain text. The field "a ""b"", c" reads as a
        // "b", c.
        if (quoted) {
            if (character != QLatin1Char('"'))
                field += character;
            else if (at + 1 < text.size() && text[at + 1] == QLatin1Char('"'))
                field += text[++at];
            else
                quoted = false;
        } else if (character == QLatin1Char('"')) {
            quoted = true;
        } else if (character == QLatin1Char(',')) {
            fields << field;
            // Only CR followed by LF ends a record; either one alone becomes part of the field.
            field.clear();
        } else if (character == QLatin1Char('\r') && at + 1 < text.size() && text[at + 1] == QLatin1Char('\n')) {
            fields << field;
            records << fields;
            fields.clear();
            field.clear();
            ++at;
        } else {
            field += character;
        }
    }
    // Keeps a last record that has no line break, while text ending in CR LF adds no empty one.
    if (!field.isEmpty() || !fields.isEmpty())
        records << (fields << field);
    return records;
}

inline QList<CsvRow> csvRows(const QByteArray &bytes)
{
    const QList<QStringList> records = csvRecords(bytes);
    QList<CsvRow> rows;
    for (qsizetype line = 1; line < records.size(); ++line) {
        CsvRow row;
        // A short record gives empty strings for its missing columns, and surplus fields are
        // dropped. If a column name repeats, the later column wins.
        for (qsizetype column = 0; column < records[0].size(); ++column)
            row.insert(records[0][column], records[line].value(column));
        rows << row;
    }
    return rows;
}

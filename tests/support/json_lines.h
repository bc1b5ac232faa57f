#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

// One object per non-empty line; a line that is not JSON throws, which fails the test.
inline QList<Json> jsonLines(const QByteArray &text)
{
    QList<Json> lines;
    for (const QByteArray &line : text.split('\n')) {
        if (!line.isEmpty())
            lines << Json::parse(line.toStdString());
    }
    return lines;
}

// Member names in the order they were written.
inline QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (const auto &member : object.items())
        keys << QString::fromStdString(member.key());
    return keys;
}

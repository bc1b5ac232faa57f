/*
 * Turns the raw bytes of two JSON replies into Qt values and reports trouble through the returned
 * struct's failure member. Both readers parse with the same helper, check the top-level shape, and
 * check that a value is a string before taking it as one. They share no changing state, so they
 * may be called in either order.
 */
#include "firmware/catalogue_json.h"

#include <nlohmann/json.hpp>

namespace {

// Member order decides which firmware is current, so objects must keep the order received.
using Json = nlohmann::ordered_json;

Json parsed(const QByteArray &utf8)
{
    // The last argument turns exceptions off: bad input gives a discarded value, which callers
    // must test for before using the result.
    return Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
}

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

const QString kNotJson = QStringLiteral("the reply is not JSON");

FirmwareFailure malformed(const QString &detail)
{
    return {FirmwareFailureKind::Malformed, detail};
}

}  // namespace

FirmwareList firmwareListFromJson(const QByteArray &utf8)
{
    FirmwareList list;
    const Json json = parsed(utf8);
    if (json.is_discarded()) {
        list.failure = malformed(kNotJson);
        return list;
    }
    // Just the keys count here; {"A":1,"B":null} gives A and B.
    if (json.is_object()) {
        for (const auto &member : json.items())
            list.names << fromUtf8(member.key());
        return list;
    }
    if (!json.is_array()) {
        list.failure = malformed(QStringLiteral("the firmware list is neither an array nor an object"));
        return list;
    }
    for (const Json &element : json) {
        if (!element.is_string()) {
            list.failure = malformed(QStringLiteral("a firmware name in the list is not a string"));
            return list;
        }
        list.names << fromUtf8(element.get_ref<const std::string &>());
    }
    return list;
}

CurrentFirmware currentFirmwareFromJson(const QByteArray &utf8, const QString &adapterTypeText)
{
    CurrentFirmware current;
    const Json json = parsed(utf8);
    if (json.is_discarded()) {
        current.failure = malformed(kNotJson);
        return current;
    }
    if (!json.is_object()) {
        current.failure = malformed(QStringLiteral("the current-firmware reply is not an object"));
        return current;
    }
    const QString wanted = adapterTypeText.toLower();
    for (const auto &member : json.items()) {
        // The match is by substring: the text "AB1" also picks the key "fw_ab12" if that member
        // comes first.
        if (!fromUtf8(member.key()).toLower().contains(wanted))
            continue;
        if (!member.value().is_string()) {
            current.failure = malformed(QStringLiteral("the current firmware's name is not a string"));
            return current;
        }
        current.name = fromUtf8(member.value().get_ref<const std::string &>());
        return current;
    }
    // Finding no match is not a failure: both members stay empty.
    return current;
}

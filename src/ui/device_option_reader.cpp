#include "ui/device_option_reader.h"

#include "firmware/adapter_types.h"
#include "ui/command_line.h"

#include <QCommandLineParser>

namespace {

// Functions rather than constants: a program may hold its reader in a static of its own.
QStringList typeNames()
{
    return {QStringLiteral("t"), QStringLiteral("type")};
}

QString typeValue()
{
    return QStringLiteral("N");
}

// "1 ccs->gbt, 2 gbt->chademo, ..."
QString numberedTypes()
{
    QStringList numbered;
    for (int number = 1; isTypeNumber(number); ++number)
        numbered << QStringLiteral("%1 %2").arg(number).arg(adapterTypeText(number));
    return numbered.join(QStringLiteral(", "));
}

}  // namespace

DeviceOptionReader::DeviceOptionReader()
    : extraPort(QStringLiteral("extra-port"),
                QStringLiteral("A port the system does not list, such as a simulated adapter's pseudo-terminal or a "
                               "link to it: taken first, and counted as plugged in while PATH exists (repeatable)."),
                QStringLiteral("PATH")),
      type(typeNames(), QStringLiteral("Adapter type: %1.").arg(numberedTypes()), typeValue()),
      imageType(typeNames(),
                QStringLiteral("In a build with a key: the adapter type the image is written as (default: the one "
                               "its download recorded)."),
                typeValue())
{
}

QStringList DeviceOptionReader::extraPorts(const QCommandLineParser &parser) const
{
    return given(parser, extraPort) ? parser.values(extraPort) : QStringList();
}

int DeviceOptionReader::typeNumber(const QCommandLineParser &parser) const
{
    if (!given(parser, type))
        return 0;
    const QStringList values = parser.values(type);
    if (values.size() > 1)
        throw UsageError{QStringLiteral("--type may be given once")};
    bool isNumber = false;
    const int number = values.first().toInt(&isNumber);
    if (!isNumber || !isTypeNumber(number))
        throw UsageError{QStringLiteral("--type takes a number from 1 to %1, not '%2'")
                             .arg(kAdapterTypeTexts.size())
                             .arg(values.first())};
    return number;
}

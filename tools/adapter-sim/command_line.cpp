/*
 * Turns the simulator's command line into a SimulatorCommand, refusing anything malformed with a
 * UsageError that names the option. parseCommandLine() first lets Qt split the arguments, then
 * checks which options may stand together, and then converts each value through a small strict
 * helper. The helpers share badValue(), so every bad value is reported in the same form. Files and
 * links are merely named in the result; nothing is opened here.
 */
#include "adapter-sim/command_line.h"

#include <QCommandLineParser>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace {

// The names accepted by --cut-reply. Its help text lists them again by hand, so the two have to be
// changed together.
const std::pair<const char *, ReplyKind> kReplyKindNames[] = {
    {"prepare", ReplyKind::Prepare},         {"upload-start", ReplyKind::UploadStart},
    {"upload-packet", ReplyKind::UploadPacket}, {"verify-start", ReplyKind::VerifyStart},
    {"verify-packet", ReplyKind::VerifyPacket}, {"name-length", ReplyKind::NameLength},
    {"name-text", ReplyKind::NameText},
};

// Being noreturn lets callers use it as the last statement of a function that must return a value.
[[noreturn]] void badValue(const QString &option, const QString &value)
{
    throw UsageError(QStringLiteral("invalid value for --%1: %2").arg(option, value).toStdString());
}

// Refuses empty text, a minus sign and values above 4294967295, because toUInt() reports failure
// for them.
std::uint32_t number(const QString &option, const QString &text, int base = 10)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, base);
    if (!ok)
        badValue(option, text);
    return value;
}

int count(const QString &option, const QString &text)
{
    const std::uint32_t value = number(option, text);
    // The options hold counts as int, so a larger value would turn negative in the cast. The limit
    // itself, 2147483647, is accepted and equals kAlways.
    if (value > std::uint32_t(AdapterOptions::kAlways))
        badValue(option, text);
    return int(value);
}

// INDEX or INDEX:TIMES; without TIMES, every offer.
void addPacketTimes(std::map<std::uint32_t, int> &times, const QString &option, const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() > 2)
        badValue(option, text);
    // "5:2" affects two offers of packet 5, while "5" affects all of them. Naming an index again
    // replaces its earlier count, and "5:" is refused because the empty count is not a number.
    times[number(option, parts[0])] = parts.size() == 2 ? count(option, parts[1]) : AdapterOptions::kAlways;
}

// "name-text:4" gives {NameText, 4}. A count of 0 is accepted too, and an unknown kind falls
// through the loop to badValue().
CutReply cutReply(const QString &option, const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2)
        badValue(option, text);
    for (const auto &[name, kind] : kReplyKindNames) {
        if (parts[0] == QLatin1String(name))
            return {kind, count(option, parts[1])};
    }
    badValue(option, text);
}

std::chrono::milliseconds seconds(const QString &option, const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value > 24 * 3600)
        badValue(option, text);
    // Fractions are kept to the nearest millisecond: "0.25" becomes 250 ms, and "0.0004" becomes
    // 0.
    return std::chrono::milliseconds(std::llround(value * 1000));
}

QByteArray hexBytes(const QString &option, const QString &text)
{
    const QByteArray digits = text.toLatin1();
    // Checked beforehand because fromHex() silently skips characters that are not hex digits. The
    // cast to uchar is needed since isxdigit() is undefined for negative values; a character
    // outside Latin-1 has already become a question mark and is refused.
    const bool allHex = std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(uchar(c)) != 0; });
    // Two digits make a byte, so "c0ff" gives two bytes while "c0f" and "c0 ff" are refused.
    if (!allHex || digits.size() % 2 != 0)
        badValue(option, text);
    return QByteArray::fromHex(digits);
}

}  // namespace

// The list starts with the program's name, as QCommandLineParser expects. Help and version
// requests print their text and end the process instead of returning.
SimulatorCommand parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated adapter bootloader on a pseudo-terminal. Prints the port's path, then serves until "
        "interrupted, one line per exchange."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {QStringLiteral("name"), QStringLiteral("Firmware name the adapter reports."), QStringLiteral("TEXT"),
         QStringLiteral("adapter-sim")},
        {QStringLiteral("firmware"), QStringLiteral("Firmware the adapter holds, for verification."),
         QStringLiteral("FILE")},
        {QStringLiteral("delay"),
         QStringLiteral("Ignore start-upload commands until SECONDS after the first one (switching on)."),
         QStringLiteral("SECONDS")},
        {QStringLiteral("silent"), QStringLiteral("Answer nothing.")},
        {QStringLiteral("paced"),
         QStringLiteral("Answer no sooner than a 115200-baud line would (the request's and the reply's "
                        "wire time, 2.6 ms a packet).")},
        {QStringLiteral("reject-every"), QStringLiteral("Reject the first offer of every N-th packet."),
         QStringLiteral("N")},
        {QStringLiteral("reject-all"), QStringLiteral("Reject every packet.")},
        {QStringLiteral("reject-packet"),
         QStringLiteral("Reject packet INDEX, TIMES times or always (repeatable)."),
         QStringLiteral("INDEX[:TIMES]")},
        {QStringLiteral("different-packet"),
         QStringLiteral("Answer \"different\" to verification packet INDEX, TIMES times or always (repeatable)."),
         QStringLiteral("INDEX[:TIMES]")},
        {QStringLiteral("stray-bytes"), QStringLiteral("Send these bytes before start and name replies."),
         QStringLiteral("HEX")},
        {QStringLiteral("cut-reply"),
         QStringLiteral("Send only BYTES of every KIND reply: prepare, upload-start, upload-packet, "
                        "verify-start, verify-packet, name-length, name-text."),
         QStringLiteral("KIND:BYTES")},
        {QStringLiteral("vanish-after"), QStringLiteral("Fall silent after accepting N packets."),
         QStringLiteral("N")},
        {QStringLiteral("unplug-after"), QStringLiteral("Close the port after accepting N packets."),
         QStringLiteral("N")},
        {QStringLiteral("link"),
         QStringLiteral("Make PATH a symbolic link to the port, and remove it on stopping (plugging in and out)."),
         QStringLiteral("PATH")},
        {QStringLiteral("appear-after"), QStringLiteral("Make the --link only SECONDS after starting."),
         QStringLiteral("SECONDS")},
        {QStringLiteral("wrong-start-reply"),
         QStringLiteral("Send a reply with CODE (hex) before every start reply."), QStringLiteral("CODE")},
    });
    // parse() reports a mistake to the caller, where process() would print it and exit by itself.
    // The price is that help and version have to be handled by hand below.
    if (!parser.parse(arguments))
        throw UsageError(parser.errorText().toStdString());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        throw UsageError("unexpected argument: " + parser.positionalArguments().first().toStdString());
    // Both options fill the single `vanish` field, so without this check the later assignment
    // would silently win.
    if (parser.isSet(QStringLiteral("vanish-after")) && parser.isSet(QStringLiteral("unplug-after")))
        throw UsageError("--vanish-after and --unplug-after exclude each other");
    // The delay applies to making the link, so it means nothing without one.
    if (parser.isSet(QStringLiteral("appear-after")) && !parser.isSet(QStringLiteral("link")))
        throw UsageError("--appear-after needs --link");

    SimulatorCommand command;
    AdapterOptions &options = command.options;
    const auto value = [&](const char *option) { return parser.value(QLatin1String(option)); };
    const auto isSet = [&](const char *option) { return parser.isSet(QLatin1String(option)); };

    // Read without an isSet() test because the option has a default. The conversion uses the
    // locale's encoding, so a name may take more bytes than it has characters.
    options.name = value("name").toLocal8Bit();
    // Empty when the option is absent, as is the link path.
    command.firmwareFile = value("firmware");
    command.linkPath = value("link");
    // Options without a default are converted only when set, because the helpers for numbers
    // refuse the empty text that value() returns otherwise.
    if (isSet("appear-after"))
        command.appearAfter = seconds(QStringLiteral("appear-after"), value("appear-after"));
    if (isSet("delay"))
        options.switchOnDelay = seconds(QStringLiteral("delay"), value("delay"));
    options.silent = isSet("silent");
    options.paced = isSet("paced");
    if (isSet("reject-every"))
        options.rejectEvery = count(QStringLiteral("reject-every"), value("reject-every"));
    options.rejectAll = isSet("reject-all");
    // values() returns every occurrence in command-line order, which is what makes the option
    // repeatable.
    for (const QString &text : parser.values(QStringLiteral("reject-packet")))
        addPacketTimes(options.rejectPacket, QStringLiteral("reject-packet"), text);
    for (const QString &text : parser.values(QStringLiteral("different-packet")))
        addPacketTimes(options.differentPacket, QStringLiteral("different-packet"), text);
    if (isSet("stray-bytes"))
        options.strayBytes = hexBytes(QStringLiteral("stray-bytes"), value("stray-bytes"));
    if (isSet("cut-reply"))
        options.cutReply = cutReply(QStringLiteral("cut-reply"), value("cut-reply"));
    // N is the count of packets accepted beforehand, so 0 makes the adapter vanish at the first
    // packet offered.
    if (isSet("vanish-after"))
        options.vanish = Vanish{number(QStringLiteral("vanish-after"), value("vanish-after")), VanishMode::FallSilent};
    if (isSet("unplug-after"))
        options.vanish = Vanish{number(QStringLiteral("unplug-after"), value("unplug-after")), VanishMode::ClosePort};
    if (isSet("wrong-start-reply")) {
        // Read as hexadecimal, so "1f" means 31.
        const std::uint32_t code = number(QStringLiteral("wrong-start-reply"), value("wrong-start-reply"), 16);
        // Tested before the narrowing below, which would turn 100 (hex) into 0.
        if (code > 0xFF)
            badValue(QStringLiteral("wrong-start-reply"), value("wrong-start-reply"));
        options.wrongStartReply = std::uint8_t(code);
    }
    return command;
}

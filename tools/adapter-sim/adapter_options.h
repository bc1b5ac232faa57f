#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>

// The request a reply answers.
enum class ReplyKind { Prepare, UploadStart, UploadPacket, VerifyStart, VerifyPacket, NameLength, NameText };

// Every reply of `kind` stops after `bytes` bytes; the host waiting for the rest sees nothing more.
struct CutReply {
    ReplyKind kind;
    int bytes;
};

enum class VanishMode {
    // Frames are still read and recorded, none is answered: the host runs into its time limit.
    FallSilent,
    // The pseudo-terminal's master is closed, as if the cable were pulled. On Linux the host's
    // QSerialPort::waitForReadyRead() then returns false at once with QSerialPort::ReadError (the
    // read sees end of file, so errorString() shows whatever errno was left over), writes fail,
    // and the port's path disappears, so reopening it fails.
    ClosePort,
};

// The adapter vanishes when it is offered upload packet `afterAccepted`, having accepted that many.
struct Vanish {
    std::uint32_t afterAccepted;
    VanishMode mode;
};

// How the simulated bootloader behaves. The defaults are a well-behaved device that answers at once.
// Fixed for the life of a SimulatedAdapter.
struct AdapterOptions {
    // As a count of times: never stop.
    static constexpr int kAlways = std::numeric_limits<int>::max();

    // The user presses Update first and switches the adapter on afterwards: start-upload commands
    // are ignored until this long after the first start-upload command arrived.
    std::chrono::milliseconds switchOnDelay{0};

    // Answers nothing at all; what arrives is still recorded and counted.
    bool silent = false;

    // Each reply leaves no sooner than a 115200-baud line would have carried the request and the
    // reply after the request arrived (15 + 15 bytes: 2.6 ms); the pseudo-terminal itself is instant.
    bool paced = false;

    // What the device holds, compared by verification. Bytes past its end read as erased flash.
    QByteArray firmware;

    // Any bytes; only the first 255 fit the length reply.
    QByteArray name;

    // Packet index -> how many valid offers of that packet are rejected before one is accepted.
    std::map<std::uint32_t, int> rejectPacket;
    // When N > 0, the first offer of every N-th packet (indices N-1, 2N-1, ...) is rejected.
    int rejectEvery = 0;
    bool rejectAll = false;

    // Packet index -> how many valid offers of that verification packet are answered "different".
    std::map<std::uint32_t, int> differentPacket;

    // Sent before each reply of the kinds in `strayBefore`; by default the replies the host
    // collects by searching for the sync byte.
    QByteArray strayBytes;
    std::set<ReplyKind> strayBefore{ReplyKind::UploadStart, ReplyKind::VerifyStart, ReplyKind::NameLength,
                                    ReplyKind::NameText};

    std::optional<CutReply> cutReply;
    std::optional<Vanish> vanish;

    // A complete 15-byte reply with this code goes out just before every start-upload and
    // start-verify reply.
    std::optional<std::uint8_t> wrongStartReply;

    // One line per exchange served (a start, an end, a name reply, a vanishing), called on the
    // simulator's own thread. Never called per packet.
    std::function<void(const QString &line)> onExchange;
};

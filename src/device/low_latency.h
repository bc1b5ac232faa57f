#pragma once

#include <QSerialPort>
#include <utility>

// USB-serial chips hold received bytes back for their latency timer (16 ms by default), far longer
// than a 15-byte reply takes on the line. This asks the driver to pass them on at once while the
// port is open. Only Linux has a standard request for it; elsewhere both calls do nothing.
class LowLatency {
public:
    // QSerialPort keeps its handle type private: a descriptor on Unix, a HANDLE on Windows.
    using Handle = decltype(std::declval<const QSerialPort &>().handle());

    // A driver or a pseudo-terminal that refuses leaves the port as it was, silently.
    void request(Handle handle);
    // Puts the flag back as it was; call while the handle is still open.
    void restore();

private:
    Handle handle_{};
    bool changed_ = false;
};

#pragma once

#include "device/clock.h"

#include <QString>
#include <QStringList>

class QComboBox;

// Selects the entry with exactly this text; without one the selection stays as it is.
void selectPort(QComboBox &portBox, const QString &port);

// Decides, tick by tick, when the window starts an update on the fixed port by itself: when that
// port has come back, or when the box shows another port. Never while an operation runs, and not
// for a pause after a download that failed.
class FixedPortStart {
public:
    explicit FixedPortStart(const Clock &clock) : clock_(clock) {}

    // One look at the `listed` ports: refreshes `portBox` and keeps `clear_com_port` (1 from a tick
    // that lists no port until one lists a port again). True when an update on `fixedPort` is due now.
    bool tick(QComboBox &portBox, const QStringList &listed, const QString &fixedPort, int &clear_com_port,
              bool operationRunning);
    // The update that tick() asked for has started: the port's return is used up.
    void started() { returned_ = false; }
    // It could not start: the return is kept, so a tick after the pause tries again.
    void failed();

private:
    const Clock &clock_;
    // No download is tried before this instant.
    Clock::Instant nextDownload_{};
    bool returned_ = false;
};

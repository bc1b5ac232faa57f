#include "bootloader/fixed_port_start.h"

#include <QComboBox>
#include <chrono>

namespace {

// A download against a server that drops packets takes its whole connect limit; the port watcher
// leaves the window to the user at least this long before trying again.
constexpr std::chrono::seconds kTickDownloadPause{5};

bool listsExactly(const QComboBox &portBox, const QString &port)
{
    return portBox.findText(port, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0;
}

}  // namespace

void selectPort(QComboBox &portBox, const QString &port)
{
    const int index = portBox.findText(port, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        portBox.setCurrentIndex(index);
}

bool FixedPortStart::tick(QComboBox &portBox, const QStringList &listed, const QString &fixedPort,
                          int &clear_com_port, bool operationRunning)
{
    const QString remembered = portBox.currentText();
    const bool fixedListed = !fixedPort.isEmpty() && listed.contains(fixedPort);
    // A port replaced by another within one tick keeps the count, so the box may lack the fixed port.
    const bool fixedMissing = fixedListed && !listsExactly(portBox, fixedPort);
    if (listed.size() != portBox.count() || fixedMissing) {
        portBox.clear();
        portBox.addItems(listed);
        selectPort(portBox, remembered);
    }
    if (listed.isEmpty())
        clear_com_port = 1;

    // The fixed port is updated when it is listed and has come back since its last update started,
    // or when the box shows another port. A return is remembered until an update on it starts; the
    // tick waits while any operation runs, and for a pause after a failed download.
    returned_ = fixedListed && (returned_ || fixedMissing || clear_com_port == 1);
    const bool updateDue = fixedListed && (returned_ || portBox.currentText() != fixedPort);

    if (!listed.isEmpty())
        clear_com_port = 0;
    return updateDue && !operationRunning && clock_.now() >= nextDownload_;
}

void FixedPortStart::failed()
{
    nextDownload_ = clock_.now() + kTickDownloadPause;
    returned_ = true;
}

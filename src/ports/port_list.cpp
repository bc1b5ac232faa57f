#include "ports/port_list.h"

#include "device/serial_line.h"
#include "ports/extra_ports.h"

#include <memory>

#ifdef Q_OS_LINUX
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace {

// Changes whenever a terminal device comes or goes; empty where no cheap check exists.
QByteArray terminalDevicesFingerprint()
{
    QByteArray print;
#ifdef Q_OS_LINUX
    // Device nodes appear in and vanish from /dev, which moves its modification time; the kernel's
    // own list of terminals is the second witness in case /dev is managed unusually.
    struct stat dev {};
    if (stat("/dev", &dev) != 0)
        return {};
    print.append(reinterpret_cast<const char *>(&dev.st_mtim), sizeof dev.st_mtim);
    DIR *terminals = opendir("/sys/class/tty");
    if (!terminals)
        return {};
    while (const dirent *entry = readdir(terminals)) {
        print.append(entry->d_name);
        print.append('\0');
    }
    closedir(terminals);
#endif
    return print;
}

}  // namespace

QStringList CachedPortList::names()
{
    // Taken before listing, so a port that arrives during the listing is caught next time.
    const QByteArray print = terminalDevicesFingerprint();
    if (print.isEmpty() || print != seen_) {
        names_ = systemPortNames();
        seen_ = print;
    }
    return names_;
}

std::function<QStringList()> systemPortLister(const QStringList &extraPorts)
{
    return withPresentExtraPorts(extraPorts,
                                 [cache = std::make_shared<CachedPortList>()] { return cache->names(); });
}

#include "extra_ports.h"
#include "port_list.h"
#include "station_window.h"

#include <QApplication>
#include <memory>

int main(int argc, char *argv[])
{
    // Qt takes its own arguments (-platform, -style, ...) out of the list before the parser sees it.
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(QUELVAR_VERSION));
    StationOptions options = parseStationOptions(QApplication::arguments());
    auto systemPorts = [cache = std::make_shared<CachedPortList>()] { return cache->names(); };
    StationWindow window(withPresentExtraPorts(options.extraPorts, std::move(systemPorts)), std::move(options));
    window.show();
    return app.exec();
}

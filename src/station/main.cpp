#include "ports/port_list.h"
#include "station/station_window.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Qt takes its own arguments (-platform, -style, ...) out of the list before the parser sees it.
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(QUELVAR_VERSION));
    StationOptions options = parseStationOptions(QApplication::arguments());
    Seams seams;
    seams.listPorts = systemPortLister(options.extraPorts);
    StationWindow window(std::move(seams), std::move(options));
    window.show();
    return app.exec();
}

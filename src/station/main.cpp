#include "extra_ports.h"
#include "station_window.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Qt takes its own arguments (-platform, -style, ...) out of the list before the parser sees it.
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(QUELVAR_VERSION));
    StationOptions options = parseStationOptions(QApplication::arguments());
    StationSeams seams;
    seams.listPorts = withPresentExtraPorts(options.extraPorts, std::move(seams.listPorts));
    StationWindow window(std::move(seams), std::move(options));
    window.show();
    return app.exec();
}

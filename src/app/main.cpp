#include "serial_monitor.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    SerialMonitor window;
    window.show();
    return app.exec();
}

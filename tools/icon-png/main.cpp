// Turns the window's icon into the PNG that desktop icon themes take; they do not read ICO.
#include "ui/exit_status.h"

#include <QCoreApplication>
#include <QImage>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        qWarning("usage: icon-png ICON OUTPUT.png");
        return kExitUsageError;
    }
    const QImage icon(arguments[1]);
    return !icon.isNull() && icon.save(arguments[2], "PNG") ? kExitSuccess : kExitFailure;
}

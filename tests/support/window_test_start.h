#pragma once

#include "support/vendor_keys.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

// What a window's test case starts from: a work folder made the current one, since the window keeps
// its image and journal there; a data folder of its own, so that the accepted catalogue serials stay
// away from the user's; and the vendor's and a stranger's keys.
struct WindowTestStart {
    QTemporaryDir workFolder;
    QTemporaryDir dataHome;
    VendorKeys keys;

    // Empty when all is ready, else what is missing.
    QString begin()
    {
        if (!workFolder.isValid() || !dataHome.isValid())
            return QStringLiteral("no temporary folder");
        QDir::setCurrent(workFolder.path());
        qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
        return keys.failure();
    }
};

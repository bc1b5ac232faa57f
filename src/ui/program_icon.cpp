#include "ui/program_icon.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

const QString kUnpackedIconPath = QStringLiteral("./_internal/ZR.ico");
// Where the package puts the icon of its desktop entry, seen from the installed program.
const QString kInstalledIconPath = QStringLiteral("/../share/icons/hicolor/64x64/apps/quelvar-bootloader.png");
const QString kIconThemeName = QStringLiteral("quelvar-bootloader");

}  // namespace

QIcon programIcon()
{
    if (QFileInfo::exists(kUnpackedIconPath))
        return QIcon(kUnpackedIconPath);
    const QString installed = QCoreApplication::applicationDirPath() + kInstalledIconPath;
    if (QFileInfo::exists(installed))
        return QIcon(installed);
    return QIcon::fromTheme(kIconThemeName);
}

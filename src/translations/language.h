#pragma once

#include <QString>
#include <QStringList>

// The language the windows speak: Russian, the language their texts are written in, or one of the
// translations built into the program.
namespace language {

inline const QString kSource = QStringLiteral("ru");

// kSource first, then every built-in translation.
QStringList available();

// `requested` is --lang's value (empty when not given) and must be one of available(). Without it the
// first of `uiLanguages` (as QLocale::uiLanguages() names them) there is a translation for; "C" and
// "POSIX" stand for no language set and end the search; kSource when nothing fits.
QString chosen(const QString &requested, const QStringList &uiLanguages);

// The system's UI languages; none under the C/POSIX locale.
QStringList systemUiLanguages();

// Makes the running application speak `language` (one of available()): the program's texts and Qt's
// own dialogs. Replaces what an earlier call installed; before the windows open.
void install(const QString &language);

// The help of a --lang option and the usage error for a value it does not know.
QString optionHelp();
QString unknownText(const QString &value);

}  // namespace language

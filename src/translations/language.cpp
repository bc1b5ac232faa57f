/*
 * Finds the translations built into the program, picks one and installs it together with Qt's own.
 * chosen() matches the wanted languages against available(), which lists the resource folder, and
 * its result is what install() expects. The two translators held here belong to the whole process,
 * and a later install() replaces them.
 */
#include "translations/language.h"

#include "translations/translated_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace {

// Where the build puts the compiled translations, and how they are named.
const QString kResourceFolder = QStringLiteral(":/translations");
const QString kFilePrefix = QStringLiteral("quelvar_");
const QString kFileSuffix = QStringLiteral(".qm");
// Qt's own translations, in Qt's translations folder.
const QString kQtFilePrefix = QStringLiteral("qtbase_");

std::unique_ptr<QTranslator> programTexts;
std::unique_ptr<QTranslator> qtTexts;

// "en-US" and "en_US" both name English.
QString languageOf(const QString &uiLanguage)
{
    // Script and region are both dropped: zh-Hant-TW gives zh.
    return uiLanguage.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
}

// A null `installed` means that no translator is in place. The old one goes first, so a file that
// does not load leaves none, and the caller is not told.
void replace(std::unique_ptr<QTranslator> &installed, const QString &file, const QString &folder)
{
    if (installed)
        QCoreApplication::removeTranslator(installed.get());
    installed = std::make_unique<QTranslator>();
    if (installed->load(file, folder))
        QCoreApplication::installTranslator(installed.get());
    else
        installed.reset();
}

}  // namespace

namespace language {

QStringList available()
{
    QStringList languages{kSource};
    const QStringList files = QDir(kResourceFolder).entryList({kFilePrefix + QLatin1Char('*') + kFileSuffix}, QDir::Files, QDir::Name);
    // The language is what remains between prefix and suffix: quelvar_en.qm has 13 characters,
    // less 8 and 3 leaves the 2 of "en".
    for (const QString &file : files)
        languages << file.mid(kFilePrefix.size(), file.size() - kFilePrefix.size() - kFileSuffix.size());
    return languages;
}

QString chosen(const QString &requested, const QStringList &uiLanguages)
{
    if (!requested.isEmpty())
        return requested;
    const QStringList languages = available();
    // The user's order decides, not the order of available(): with ru and en there, de-DE, en-US,
    // ru-RU gives en.
    for (const QString &uiLanguage : uiLanguages) {
        if (uiLanguage == QLatin1String("C") || uiLanguage == QLatin1String("POSIX"))
            break;
        const QString language = languageOf(uiLanguage);
        if (languages.contains(language))
            return language;
    }
    return kSource;
}

QStringList systemUiLanguages()
{
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C)
        return {};
    return system.uiLanguages();
}

void install(const QString &language)
{
    // The source language has no file to load; taking the earlier translator away brings the
    // written texts back.
    if (language == kSource) {
        if (programTexts)
            QCoreApplication::removeTranslator(programTexts.get());
        programTexts.reset();
    } else {
        replace(programTexts, kFilePrefix + language + kFileSuffix, kResourceFolder);
    }
    // Qt's texts are English; every other language has its file.
    replace(qtTexts, kQtFilePrefix + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // Comes after both swaps, since texts looked up earlier would still be in the previous
    // language.
    retranslateTexts();
}

QString optionHelp()
{
    return QStringLiteral("Language of the window: %1 (default: the system's language where there is a translation "
                          "for it, else %2; Qt's own dialogs follow).")
        .arg(available().join(QStringLiteral(", ")), kSource);
}

QString unknownText(const QString &value)
{
    // One arg() call fills both places in a single pass, so a typed value of "%2" is shown as
    // typed.
    return QStringLiteral("unknown language for --lang: %1 (there are %2)").arg(value, available().join(QStringLiteral(", ")));
}

}  // namespace language

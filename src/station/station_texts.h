/*
 * Holds the window's wording as constants that its drawing code fills in with QString::arg(). A
 * translated text is a reference to the string translatedText() returns for its Russian source,
 * while an untranslated one is a string of its own. The numbered places in a text are a contract
 * with the code that fills them, so a translation has to keep the same ones.
 */
#pragma once

#include "translations/translated_text.h"

#include <QString>

// Every text of the station's window. The Russian ones are the sources of their translations and read
// the installed language; the others are the same in every language.
namespace station_text {
// Hands on the reference it gets, without a copy. The constants below stay bound to it for the
// whole run, so the string behind it has to live as long as they do.
inline const QString &text(const char *source)
{
    return translatedText("station_text", source);
}
// Taken for QT_TRANSLATE_NOOP3, which expands to a braced pair of source and comment and so cannot
// become a plain const char pointer.
inline const QString &text(SourceText source)
{
    return translatedText("station_text", source);
}

// The version macro has to be a string literal: the compiler joins it to the title.
inline const QString kTitle = QStringLiteral("Quelvar Station " QUELVAR_VERSION);
// QT_TRANSLATE_NOOP leaves the literal as it is and only marks it for Qt's translation tools. Its
// context has to be the one text() looks up, "station_text", or the translation is not found.
inline const QString &kType = text(QT_TRANSLATE_NOOP("station_text", "Тип переходника"));
inline const QString &kFirmware = text(QT_TRANSLATE_NOOP("station_text", "Прошивка"));
inline const QString &kVerify = text(QT_TRANSLATE_NOOP("station_text", "Проверять после записи"));
inline const QString &kStart = text(QT_TRANSLATE_NOOP("station_text", "Старт"));
inline const QString &kStop = text(QT_TRANSLATE_NOOP("station_text", "Стоп"));
inline const QString &kNewShift = text(QT_TRANSLATE_NOOP("station_text", "Новая смена"));
inline const QString &kSaveReport = text(QT_TRANSLATE_NOOP("station_text", "Сохранить отчёт…"));
inline const QString &kSaveReportTitle = text(QT_TRANSLATE_NOOP("station_text", "Сохранить отчёт"));
inline const QString kReportFilter = QStringLiteral("CSV (*.csv)");
inline const QString &kReportFailed = text(QT_TRANSLATE_NOOP("station_text", "Не удалось сохранить отчёт: %1"));

// The same Russian word as kPassed. The comment keeps the two apart, so another language can use
// one word for a count of units and another for the state of a single unit.
inline const QString &kCountPassed = text(QT_TRANSLATE_NOOP3("station_text", "Прошито", "counter of units"));
inline const QString &kCountFailed = text(QT_TRANSLATE_NOOP("station_text", "Ошибки"));
// Shares source and context with kStatusStopped and kStopped, so the three have one translation
// between them. Wording one differently needs a comment of its own, as kCountPassed has.
inline const QString &kCountStopped = text(QT_TRANSLATE_NOOP("station_text", "Остановлено"));
inline const QString &kCountInProgress = text(QT_TRANSLATE_NOOP("station_text", "В работе"));
inline const QString &kCountTotal = text(QT_TRANSLATE_NOOP("station_text", "Всего"));
inline const QString &kCountFirstPassYield = text(QT_TRANSLATE_NOOP("station_text", "С первого раза"));
inline const QString &kCountYield = text(QT_TRANSLATE_NOOP("station_text", "Выход годных"));
// Only "%1" is replaced; the last percent sign has no digit after it and stays, so 97 becomes
// "97%".
inline const QString kYield = QStringLiteral("%1%");
// Shown while no unit has been judged, when the yield is -1 and a percentage would mean nothing.
inline const QString kNoYield = QStringLiteral("—");
inline const QString &kNewShiftQuestion =
    text(QT_TRANSLATE_NOOP("station_text", "Начать новую смену? Счётчики начнутся с нуля, отчёт пойдёт в новый файл."));
// %1 is the number of transfers running when the question is put; it is not updated while the
// question is open.
inline const QString &kCloseQuestion =
    text(QT_TRANSLATE_NOOP("station_text", "Идёт запись: %1. Закрыть программу? Запись будет остановлена, переходники придётся прошить заново."));
inline const QString &kUnusedPorts = text(QT_TRANSLATE_NOOP("station_text", "Не используются: %1"));
inline const QString &kLabel = text(QT_TRANSLATE_NOOP("station_text", "Серийный номер с этикетки"));
// Stands as the placeholder in the empty label field and names the first label of the queue.
inline const QString &kLabelTaken = text(QT_TRANSLATE_NOOP("station_text", "Следующий переходник получит номер %1"));
inline const QString &kLabelDuplicate = text(QT_TRANSLATE_NOOP("station_text", "Номер %1 уже отсканирован в этой смене"));
inline const QString kLabelRemove = QStringLiteral("%1 ✕");
inline const QString &kLabelRemoveTip = text(QT_TRANSLATE_NOOP("station_text", "Убрать номер из очереди"));
// %1 is the time of saving; the name is offered only when the shift has no report file whose name
// could be used.
inline const QString kReportDefaultName = QStringLiteral("station-%1.csv");

inline const QString &kStatusIdle = text(QT_TRANSLATE_NOOP("station_text", "Выберите тип и прошивку и нажмите «Старт»"));
inline const QString &kStatusCatalogue = text(QT_TRANSLATE_NOOP("station_text", "Загрузка списка прошивок"));
inline const QString &kStatusCatalogueFailed = text(QT_TRANSLATE_NOOP("station_text", "Не удалось получить список прошивок: %1"));
inline const QString &kStatusDownloading = text(QT_TRANSLATE_NOOP("station_text", "Загрузка прошивки"));
inline const QString &kStatusDownloadingSigned = text(QT_TRANSLATE_NOOP("station_text", "Загрузка прошивки и проверка подписи"));
inline const QString &kStatusDownloadFailed = text(QT_TRANSLATE_NOOP("station_text", "Не удалось загрузить прошивку: %1"));
inline const QString &kStatusRefused = text(QT_TRANSLATE_NOOP("station_text", "Прошивка отклонена: %1"));
// %1 is a whole failure text and %2 the seconds until the next try, so the first has to read well
// with a full stop after it.
inline const QString &kStatusRetrying = text(QT_TRANSLATE_NOOP("station_text", "%1. Новая попытка через %2 с"));
inline const QString &kStatusNotListed = text(QT_TRANSLATE_NOOP("station_text", "Прошивки «%1» нет в каталоге"));
inline const QString &kStatusWatching = text(QT_TRANSLATE_NOOP("station_text", "Подключайте переходники: %1"));
inline const QString &kStatusStopping = text(QT_TRANSLATE_NOOP("station_text", "Остановка"));
inline const QString &kStatusStopped = text(QT_TRANSLATE_NOOP("station_text", "Остановлено"));
inline const QString &kStatusRecordsPending = text(QT_TRANSLATE_NOOP("station_text", "Записи: %1 ждут отправки — база недоступна: %2"));

// A server's failure in words; the firmware client's English detail goes to standard error.
inline const QString &kServerRefused = text(QT_TRANSLATE_NOOP("station_text", "подпись или каталог не подтверждены ключом производителя"));
// Lower case and without a full stop, like its neighbours, so that it reads on after the colon of
// a text such as kStatusDownloadFailed.
inline const QString &kServerNotFound = text(QT_TRANSLATE_NOOP("station_text", "на сервере нет такого файла"));
// The one reason in this group with a place to fill: it needs arg() before it goes into another
// text, or the bare "%1" would be taken for a place of that text.
inline const QString &kServerStatus = text(QT_TRANSLATE_NOOP("station_text", "сервер ответил ошибкой %1"));
inline const QString &kServerCertificate = text(QT_TRANSLATE_NOOP("station_text", "сертификат сервера не принят"));
inline const QString &kServerRedirected = text(QT_TRANSLATE_NOOP("station_text", "сервер перенаправил на незащищённый адрес"));
inline const QString &kServerUnknownHost = text(QT_TRANSLATE_NOOP("station_text", "адрес сервера не найден"));
inline const QString &kServerUnreachable = text(QT_TRANSLATE_NOOP("station_text", "сервер недоступен"));
inline const QString &kServerSilent = text(QT_TRANSLATE_NOOP("station_text", "сервер не отвечает"));
inline const QString &kServerTooLong = text(QT_TRANSLATE_NOOP("station_text", "ответ сервера слишком большой"));
inline const QString &kServerEmptyImage = text(QT_TRANSLATE_NOOP("station_text", "сервер прислал пустой файл"));
inline const QString &kServerGarbled = text(QT_TRANSLATE_NOOP("station_text", "сервер прислал непонятный ответ"));
inline const QString &kCannotWriteImage = text(QT_TRANSLATE_NOOP("station_text", "не удалось записать файл прошивки"));
// Names no cause, so it stays true for a failure that none of the texts above describes.
inline const QString &kServerFailed = text(QT_TRANSLATE_NOOP("station_text", "ошибка связи с сервером"));

inline const QString kSerialNumber = QStringLiteral("S/N %1");
inline const QString &kWaiting = text(QT_TRANSLATE_NOOP("station_text", "Ожидание включения: %1 с"));
// Three places in a fixed order: percent written, speed in KB/s, seconds left. A translation may
// move them within the sentence, since arg() goes by number and not by position.
inline const QString &kWriting = text(QT_TRANSLATE_NOOP("station_text", "Запись %1% · %2 КБ/с · осталось %3 с"));
inline const QString &kVerifying = text(QT_TRANSLATE_NOOP("station_text", "Проверка %1%"));
inline const QString &kPassed = text(QT_TRANSLATE_NOOP3("station_text", "Прошито", "state of one unit"));
inline const QString &kReadName = text(QT_TRANSLATE_NOOP("station_text", "Прошивка в переходнике: %1"));
inline const QString &kWaitingForImage = text(QT_TRANSLATE_NOOP("station_text", "Ждёт прошивку"));
inline const QString &kWaitingForLabel = text(QT_TRANSLATE_NOOP("station_text", "Ждёт серийный номер"));
inline const QString &kScanLabel = text(QT_TRANSLATE_NOOP("station_text", "Отсканируйте серийный номер"));
inline const QString &kStopped = text(QT_TRANSLATE_NOOP("station_text", "Остановлено"));
inline const QString &kRetryUnplugged = text(QT_TRANSLATE_NOOP("station_text", "Подключите переходник снова, чтобы повторить"));
inline const QString &kFailed = text(QT_TRANSLATE_NOOP("station_text", "Ошибка: %1"));
inline const QString &kFree = text(QT_TRANSLATE_NOOP("station_text", "Подключите переходник"));
inline const QString &kRetry = text(QT_TRANSLATE_NOOP("station_text", "Повторить"));
// Each verdict pairs its own sign with a word, so the three can be told apart without their
// colours.
inline const QString &kVerdictPassed = text(QT_TRANSLATE_NOOP("station_text", "✓ ГОДЕН"));
inline const QString &kVerdictFailed = text(QT_TRANSLATE_NOOP("station_text", "✗ БРАК"));
inline const QString &kVerdictStopped = text(QT_TRANSLATE_NOOP("station_text", "■ ОСТАНОВЛЕНО"));
inline const QString &kLabelOnSlot = text(QT_TRANSLATE_NOOP("station_text", "Этикетка %1"));
}  // namespace station_text

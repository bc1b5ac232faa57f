#pragma once

#include <QString>

// Every text of the station's window.
namespace station_text {
inline const QString kTitle = QStringLiteral("Quelvar Station " QUELVAR_VERSION);
inline const QString kType = QStringLiteral("Тип переходника");
inline const QString kFirmware = QStringLiteral("Прошивка");
inline const QString kVerify = QStringLiteral("Проверять после записи");
inline const QString kStart = QStringLiteral("Старт");
inline const QString kStop = QStringLiteral("Стоп");
inline const QString kNewShift = QStringLiteral("Новая смена");
inline const QString kSaveReport = QStringLiteral("Сохранить отчёт…");
inline const QString kSaveReportTitle = QStringLiteral("Сохранить отчёт");
inline const QString kReportFilter = QStringLiteral("CSV (*.csv)");
inline const QString kReportFailed = QStringLiteral("Не удалось сохранить отчёт: %1");

inline const QString kCountPassed = QStringLiteral("Прошито");
inline const QString kCountFailed = QStringLiteral("Ошибки");
inline const QString kCountStopped = QStringLiteral("Остановлено");
inline const QString kCountInProgress = QStringLiteral("В работе");
inline const QString kCountTotal = QStringLiteral("Всего");
inline const QString kCountFirstPassYield = QStringLiteral("С первого раза");
inline const QString kCountYield = QStringLiteral("Выход годных");
inline const QString kYield = QStringLiteral("%1%");
inline const QString kNoYield = QStringLiteral("—");
inline const QString kNewShiftQuestion =
    QStringLiteral("Начать новую смену? Счётчики начнутся с нуля, отчёт пойдёт в новый файл.");
inline const QString kCloseQuestion =
    QStringLiteral("Идёт запись: %1. Закрыть программу? Запись будет остановлена, переходники придётся прошить заново.");
inline const QString kUnusedPorts = QStringLiteral("Не используются: %1");
inline const QString kLabel = QStringLiteral("Серийный номер с этикетки");
inline const QString kLabelTaken = QStringLiteral("Следующий переходник получит номер %1");
inline const QString kLabelDuplicate = QStringLiteral("Номер %1 уже отсканирован в этой смене");
inline const QString kLabelRemove = QStringLiteral("%1 ✕");
inline const QString kLabelRemoveTip = QStringLiteral("Убрать номер из очереди");
inline const QString kReportDefaultName = QStringLiteral("station-%1.csv");

inline const QString kStatusIdle = QStringLiteral("Выберите тип и прошивку и нажмите «Старт»");
inline const QString kStatusCatalogue = QStringLiteral("Загрузка списка прошивок");
inline const QString kStatusCatalogueFailed = QStringLiteral("Не удалось получить список прошивок: %1");
inline const QString kStatusDownloading = QStringLiteral("Загрузка прошивки");
inline const QString kStatusDownloadingSigned = QStringLiteral("Загрузка прошивки и проверка подписи");
inline const QString kStatusDownloadFailed = QStringLiteral("Не удалось загрузить прошивку: %1");
inline const QString kStatusRefused = QStringLiteral("Прошивка отклонена: %1");
inline const QString kStatusRetrying = QStringLiteral("%1. Новая попытка через %2 с");
inline const QString kStatusNotListed = QStringLiteral("Прошивки «%1» нет в каталоге");
inline const QString kStatusWatching = QStringLiteral("Подключайте переходники: %1");
inline const QString kStatusStopping = QStringLiteral("Остановка");
inline const QString kStatusStopped = QStringLiteral("Остановлено");
inline const QString kStatusRecordsPending = QStringLiteral("Записи: %1 ждут отправки — база недоступна: %2");

// A server's failure in words; the firmware client's English detail goes to standard error.
inline const QString kServerRefused = QStringLiteral("подпись или каталог не подтверждены ключом производителя");
inline const QString kServerNotFound = QStringLiteral("на сервере нет такого файла");
inline const QString kServerStatus = QStringLiteral("сервер ответил ошибкой %1");
inline const QString kServerCertificate = QStringLiteral("сертификат сервера не принят");
inline const QString kServerRedirected = QStringLiteral("сервер перенаправил на незащищённый адрес");
inline const QString kServerUnknownHost = QStringLiteral("адрес сервера не найден");
inline const QString kServerUnreachable = QStringLiteral("сервер недоступен");
inline const QString kServerSilent = QStringLiteral("сервер не отвечает");
inline const QString kServerTooLong = QStringLiteral("ответ сервера слишком большой");
inline const QString kServerEmptyImage = QStringLiteral("сервер прислал пустой файл");
inline const QString kServerGarbled = QStringLiteral("сервер прислал непонятный ответ");
inline const QString kCannotWriteImage = QStringLiteral("не удалось записать файл прошивки");
inline const QString kServerFailed = QStringLiteral("ошибка связи с сервером");

inline const QString kSerialNumber = QStringLiteral("S/N %1");
inline const QString kWaiting = QStringLiteral("Ожидание включения: %1 с");
inline const QString kWriting = QStringLiteral("Запись %1% · %2 КБ/с · осталось %3 с");
inline const QString kVerifying = QStringLiteral("Проверка %1%");
inline const QString kPassed = QStringLiteral("Прошито");
inline const QString kReadName = QStringLiteral("Прошивка в переходнике: %1");
inline const QString kWaitingForImage = QStringLiteral("Ждёт прошивку");
inline const QString kWaitingForLabel = QStringLiteral("Ждёт серийный номер");
inline const QString kScanLabel = QStringLiteral("Отсканируйте серийный номер");
inline const QString kStopped = QStringLiteral("Остановлено");
inline const QString kRetryUnplugged = QStringLiteral("Подключите переходник снова, чтобы повторить");
inline const QString kFailed = QStringLiteral("Ошибка: %1");
inline const QString kFree = QStringLiteral("Подключите переходник");
inline const QString kRetry = QStringLiteral("Повторить");
inline const QString kVerdictPassed = QStringLiteral("✓ ГОДЕН");
inline const QString kVerdictFailed = QStringLiteral("✗ БРАК");
inline const QString kVerdictStopped = QStringLiteral("■ ОСТАНОВЛЕНО");
inline const QString kLabelOnSlot = QStringLiteral("Этикетка %1");

inline const QString kReasonNoAnswer = QStringLiteral("нет ответа");
inline const QString kReasonStoppedAnswering = QStringLiteral("перестал отвечать");
inline const QString kReasonRefused = QStringLiteral("адаптер отклоняет данные");
inline const QString kReasonDiffers = QStringLiteral("отличается при проверке");
inline const QString kReasonPortLost = QStringLiteral("порт потерян");
inline const QString kReasonCannotOpen = QStringLiteral("порт не открывается");
inline const QString kReasonImage = QStringLiteral("файл прошивки не годится");
inline const QString kReasonStopped = QStringLiteral("остановлено");
}  // namespace station_text

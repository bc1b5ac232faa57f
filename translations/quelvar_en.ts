<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>SerialMonitor</name>
    <message>
        <source>Алгоритм обновления:</source>
        <translation>How to update:</translation>
    </message>
    <message>
        <source>1. Подключите компьютер сети интернет</source>
        <translation>1. Connect the computer to the internet</translation>
    </message>
    <message>
        <source>2. Подключите переходник к ноутбуку</source>
        <translation>2. Connect the adapter to the laptop</translation>
    </message>
    <message>
        <source>3. Выбрать необходимый COM-порт к которому подключен переходник</source>
        <translation>3. Choose the COM port the adapter is connected to</translation>
    </message>
    <message>
        <source>4. Выберите прошивку в выпадающем списке над кнопками</source>
        <translation>4. Choose the firmware in the list above the buttons</translation>
    </message>
    <message>
        <source>5. Нажмите &apos;Обновить&apos;</source>
        <translation>5. Press &apos;Update&apos;</translation>
    </message>
    <message>
        <source>6. ВКЛЮЧИТЕ ПЕРЕХОДНИК</source>
        <translation>6. SWITCH THE ADAPTER ON</translation>
    </message>
    <message>
        <source>7. По завершению обновления появиться надпись &apos;Успешно обновлено&apos;</source>
        <translation>7. When the update is done, &apos;Update successful&apos; appears</translation>
    </message>
    <message>
        <source>Фиксировать порт</source>
        <translation>Keep this port</translation>
    </message>
    <message>
        <source>Запретить повторную загрузку файла</source>
        <translation>Do not download the file again</translation>
    </message>
    <message>
        <source>Название прошивки</source>
        <translation>Firmware name</translation>
    </message>
    <message>
        <source>Обновить</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Верификация</source>
        <translation>Verify</translation>
    </message>
    <message>
        <source>COM-порт</source>
        <translation>COM port</translation>
    </message>
    <message>
        <source>Подготовка к обновлению</source>
        <translation>Preparing the update</translation>
    </message>
    <message>
        <source>Выбран неверный COM-порт</source>
        <translation>Wrong COM port chosen</translation>
    </message>
    <message>
        <source>Обновление начато</source>
        <translation>Update started</translation>
    </message>
    <message>
        <source>Верификация начата</source>
        <translation>Verification started</translation>
    </message>
    <message>
        <source>Узнаю имя</source>
        <translation>Reading the name</translation>
    </message>
    <message>
        <source>Не забудте включить переходник</source>
        <translation>Remember to switch the adapter on</translation>
    </message>
    <message>
        <source>Выберите прошивку</source>
        <translation>Choose the firmware</translation>
    </message>
    <message>
        <source>Не удалось загрузить прошивку, проверьте подключение к интернету</source>
        <translation>Could not download the firmware, check the internet connection</translation>
    </message>
    <message>
        <source>Файл прошивки не найден</source>
        <translation>Firmware file not found</translation>
    </message>
    <message>
        <source>Имя </source>
        <translation>Name </translation>
    </message>
    <message>
        <source>Обновление успешно</source>
        <translation>Update successful</translation>
    </message>
    <message>
        <source>Перезапустите переходник и нажмите обновить</source>
        <translation>Restart the adapter and press Update</translation>
    </message>
    <message>
        <source>Ошибка обновления повторите попытку</source>
        <translation>Update failed, try again</translation>
    </message>
    <message>
        <source>Прошивка для верификации и установленная на переходнике прошивка разные</source>
        <translation>The adapter&apos;s firmware differs from the firmware chosen for verification</translation>
    </message>
    <message>
        <source>Ошибка верификации повторите попытку</source>
        <translation>Verification failed, try again</translation>
    </message>
    <message>
        <source>Верификация успешна</source>
        <translation>Verification successful</translation>
    </message>
</context>
<context>
    <name>station_text</name>
    <message>
        <source>Тип переходника</source>
        <translation>Adapter type</translation>
    </message>
    <message>
        <source>Прошивка</source>
        <translation>Firmware</translation>
    </message>
    <message>
        <source>Проверять после записи</source>
        <translation>Verify after writing</translation>
    </message>
    <message>
        <source>Старт</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Стоп</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Новая смена</source>
        <translation>New shift</translation>
    </message>
    <message>
        <source>Сохранить отчёт…</source>
        <translation>Save report…</translation>
    </message>
    <message>
        <source>Сохранить отчёт</source>
        <translation>Save report</translation>
    </message>
    <message>
        <source>Не удалось сохранить отчёт: %1</source>
        <translation>Could not save the report: %1</translation>
    </message>
    <message>
        <source>Прошито</source>
        <comment>counter of units</comment>
        <translation>Passed</translation>
    </message>
    <message>
        <source>Ошибки</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>Остановлено</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>В работе</source>
        <translation>In progress</translation>
    </message>
    <message>
        <source>Всего</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>С первого раза</source>
        <translation>First pass</translation>
    </message>
    <message>
        <source>Выход годных</source>
        <translation>Yield</translation>
    </message>
    <message>
        <source>Начать новую смену? Счётчики начнутся с нуля, отчёт пойдёт в новый файл.</source>
        <translation>Start a new shift? The counters start from zero, the report goes to a new file.</translation>
    </message>
    <message>
        <source>Идёт запись: %1. Закрыть программу? Запись будет остановлена, переходники придётся прошить заново.</source>
        <translation>Writing: %1. Close the program? Writing stops, and those adapters must be flashed again.</translation>
    </message>
    <message>
        <source>Не используются: %1</source>
        <translation>Not used: %1</translation>
    </message>
    <message>
        <source>Серийный номер с этикетки</source>
        <translation>Serial number from the label</translation>
    </message>
    <message>
        <source>Следующий переходник получит номер %1</source>
        <translation>The next adapter gets number %1</translation>
    </message>
    <message>
        <source>Номер %1 уже отсканирован в этой смене</source>
        <translation>Number %1 was already scanned this shift</translation>
    </message>
    <message>
        <source>Убрать номер из очереди</source>
        <translation>Remove the number from the queue</translation>
    </message>
    <message>
        <source>Выберите тип и прошивку и нажмите «Старт»</source>
        <translation>Choose the type and firmware and press “Start”</translation>
    </message>
    <message>
        <source>Загрузка списка прошивок</source>
        <translation>Loading the firmware list</translation>
    </message>
    <message>
        <source>Не удалось получить список прошивок: %1</source>
        <translation>Could not get the firmware list: %1</translation>
    </message>
    <message>
        <source>Загрузка прошивки</source>
        <translation>Downloading the firmware</translation>
    </message>
    <message>
        <source>Загрузка прошивки и проверка подписи</source>
        <translation>Downloading the firmware and checking its signature</translation>
    </message>
    <message>
        <source>Не удалось загрузить прошивку: %1</source>
        <translation>Could not download the firmware: %1</translation>
    </message>
    <message>
        <source>Прошивка отклонена: %1</source>
        <translation>Firmware refused: %1</translation>
    </message>
    <message>
        <source>%1. Новая попытка через %2 с</source>
        <translation>%1. Trying again in %2 s</translation>
    </message>
    <message>
        <source>Прошивки «%1» нет в каталоге</source>
        <translation>Firmware “%1” is not in the catalogue</translation>
    </message>
    <message>
        <source>Подключайте переходники: %1</source>
        <translation>Plug in the adapters: %1</translation>
    </message>
    <message>
        <source>Остановка</source>
        <translation>Stopping</translation>
    </message>
    <message>
        <source>подпись или каталог не подтверждены ключом производителя</source>
        <translation>signature or catalogue not confirmed by the maker&apos;s key</translation>
    </message>
    <message>
        <source>на сервере нет такого файла</source>
        <translation>no such file on the server</translation>
    </message>
    <message>
        <source>сервер ответил ошибкой %1</source>
        <translation>the server answered with error %1</translation>
    </message>
    <message>
        <source>сертификат сервера не принят</source>
        <translation>the server&apos;s certificate was not accepted</translation>
    </message>
    <message>
        <source>сервер перенаправил на незащищённый адрес</source>
        <translation>the server redirected to an insecure address</translation>
    </message>
    <message>
        <source>адрес сервера не найден</source>
        <translation>server address not found</translation>
    </message>
    <message>
        <source>сервер недоступен</source>
        <translation>server unreachable</translation>
    </message>
    <message>
        <source>сервер не отвечает</source>
        <translation>server not answering</translation>
    </message>
    <message>
        <source>ответ сервера слишком большой</source>
        <translation>the server&apos;s answer is too large</translation>
    </message>
    <message>
        <source>сервер прислал пустой файл</source>
        <translation>the server sent an empty file</translation>
    </message>
    <message>
        <source>сервер прислал непонятный ответ</source>
        <translation>the server sent an unreadable answer</translation>
    </message>
    <message>
        <source>не удалось записать файл прошивки</source>
        <translation>could not write the firmware file</translation>
    </message>
    <message>
        <source>ошибка связи с сервером</source>
        <translation>server connection error</translation>
    </message>
    <message>
        <source>Ожидание включения: %1 с</source>
        <translation>Waiting for power-on: %1 s</translation>
    </message>
    <message>
        <source>Запись %1% · %2 КБ/с · осталось %3 с</source>
        <translation>Writing %1% · %2 KB/s · %3 s left</translation>
    </message>
    <message>
        <source>Проверка %1%</source>
        <translation>Verifying %1%</translation>
    </message>
    <message>
        <source>Прошито</source>
        <comment>state of one unit</comment>
        <translation>Flashed</translation>
    </message>
    <message>
        <source>Ждёт прошивку</source>
        <translation>Waiting for the firmware</translation>
    </message>
    <message>
        <source>Ждёт серийный номер</source>
        <translation>Waiting for a serial number</translation>
    </message>
    <message>
        <source>Подключите переходник снова, чтобы повторить</source>
        <translation>Plug the adapter in again to retry</translation>
    </message>
    <message>
        <source>Ошибка: %1</source>
        <translation>Error: %1</translation>
    </message>
    <message>
        <source>Подключите переходник</source>
        <translation>Plug in an adapter</translation>
    </message>
    <message>
        <source>Повторить</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>✓ ГОДЕН</source>
        <translation>✓ PASS</translation>
    </message>
    <message>
        <source>✗ БРАК</source>
        <translation>✗ FAIL</translation>
    </message>
    <message>
        <source>■ ОСТАНОВЛЕНО</source>
        <translation>■ STOPPED</translation>
    </message>
    <message>
        <source>Этикетка %1</source>
        <translation>Label %1</translation>
    </message>
    <message>
        <source>нет ответа</source>
        <translation>no answer</translation>
    </message>
    <message>
        <source>перестал отвечать</source>
        <translation>stopped answering</translation>
    </message>
    <message>
        <source>адаптер отклоняет данные</source>
        <translation>adapter refuses the data</translation>
    </message>
    <message>
        <source>отличается при проверке</source>
        <translation>differs on verification</translation>
    </message>
    <message>
        <source>порт потерян</source>
        <translation>port lost</translation>
    </message>
    <message>
        <source>порт не открывается</source>
        <translation>port does not open</translation>
    </message>
    <message>
        <source>файл прошивки не годится</source>
        <translation>firmware file unusable</translation>
    </message>
    <message>
        <source>остановлено</source>
        <translation>stopped</translation>
    </message>
    <message>
        <source>Записи: %1 ждут отправки — база недоступна: %2</source>
        <translation>Records: %1 waiting to be sent — database unavailable: %2</translation>
    </message>
    <message>
        <source>Прошивка в переходнике: %1</source>
        <translation>Firmware in the adapter: %1</translation>
    </message>
    <message>
        <source>Номер %1 отсканирован, пока был открыт вопрос, и поставлен в очередь</source>
        <translation>Label %1 was scanned while a question was open and has been queued</translation>
    </message>
    <message>
        <source>Отчёт смены: %1</source>
        <translation>The shift's report: %1</translation>
    </message>
    <message>
        <source>Записи: %1 ждут отправки — база недоступна</source>
        <translation>Records: %1 waiting to be sent — database unavailable</translation>
    </message>
    <message>
        <source>Записи: %1 отложены — база их не принимает</source>
        <translation>Records: %1 set aside — the database refuses them</translation>
    </message>
    <message>
        <source>соединение отклонено</source>
        <translation>connection refused</translation>
    </message>
    <message>
        <source>пароль не принят</source>
        <translation>password not accepted</translation>
    </message>
    <message>
        <source>нет такой базы</source>
        <translation>no such database</translation>
    </message>
    <message>
        <source>Станция запущена с --locked: тип, прошивка и проверка заданы при запуске</source>
        <translation>The station was started with --locked: type, firmware and verification were set at start</translation>
    </message>
    <message>
        <source>Номер длиннее %1 знаков: это не этикетка</source>
        <translation>A number longer than %1 characters is no label</translation>
    </message>
    <message>
        <source>Оператор: %1 · Заказ: %2</source>
        <translation>Operator: %1 · Work order: %2</translation>
    </message>
    <message>
        <source>Начало смены</source>
        <translation>Start of shift</translation>
    </message>
    <message>
        <source>Оператор (имя или пропуск)</source>
        <translation>Operator (name or badge)</translation>
    </message>
    <message>
        <source>Заказ</source>
        <translation>Work order</translation>
    </message>
    <message>
        <source>Начать смену</source>
        <translation>Begin shift</translation>
    </message>
    <message>
        <source>%1: отсканируйте серийный номер</source>
        <translation>%1: scan the serial number</translation>
    </message>
</context>
</TS>

/*
 * Opens the board's page in a headless Chromium and checks the DOM left once its scripts have run.
 * initTestCase() fills one BoardFixture with three units, and both tests read those same rows, so
 * their expected figures depend on exactly that set. Each test first requires an empty console,
 * where a script error would show. Without PostgreSQL or Chromium the whole class is skipped.
 */
#include "board/time_span.h"
#include "board_fixture.h"

#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {

// Generous: a cold browser on a loaded machine; the page itself asks for its figures at once.
constexpr int kBrowserMs = 120000;
// Serves as a unit's label: inserted into the page as markup, it would leave a real element with
// the id "injected".
const QString kScriptLabel = QStringLiteral("<script>alert(1)</script><b id=\"injected\">x</b>");

QString chromium()
{
    return QStandardPaths::findExecutable(QStringLiteral("chromium"));
}

struct PageDump {
    QString dom;
    QStringList console;
};

// The page's DOM once its scripts have run, from a headless browser with a profile of its own, and
// every line the page wrote on the browser's console.
PageDump loadPage(const QString &url)
{
    // The folder is deleted with this object, so it has to outlive the browser process.
    QTemporaryDir profile;
    QStringList arguments{"--headless", "--disable-gpu", "--no-first-run", "--user-data-dir=" + profile.path(),
                          "--enable-logging=stderr", "--v=0", "--window-size=1920,1080",
                          // Virtual time waits for the page's requests, not for the machine.
                          "--virtual-time-budget=5000", "--dump-dom", url};
    // Chromium refuses to run as root with its sandbox on.
    if (::geteuid() == 0)
        arguments.prepend(QStringLiteral("--no-sandbox"));
    QProcess browser;
    browser.start(chromium(), arguments);
    // A browser that hangs is killed and one that never started also lands here; the test then
    // fails on its DOM checks instead of waiting forever.
    if (!browser.waitForFinished(kBrowserMs)) {
        browser.kill();
        browser.waitForFinished();
    }
    PageDump dump{QString::fromUtf8(browser.readAllStandardOutput()), {}};
    // Chromium's log marks console messages with :CONSOLE; its other lines on stderr are not the
    // page's.
    for (const QString &line : QString::fromUtf8(browser.readAllStandardError()).split(QLatin1Char('\n')))
        if (line.contains(QLatin1String(":CONSOLE")))
            dump.console << line;
    return dump;
}

// The text of the element with `id` in a dump: the first run of text after its opening tag.
QString elementText(const QString &dom, const QString &id)
{
    // For <td id="a">3</td>, open points just behind the '>' and the text runs to the next '<',
    // giving "3". An unknown id gives an empty string.
    const int start = dom.indexOf(QStringLiteral("id=\"%1\"").arg(id));
    if (start < 0)
        return {};
    const int open = dom.indexOf(QLatin1Char('>'), start) + 1;
    return dom.mid(open, dom.indexOf(QLatin1Char('<'), open) - open);
}

}  // namespace

class BoardPageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void page_showsTheSummary_withoutScriptErrors();
    void search_showsAUnitsHistory_andLabelsAsText();

private:
    QString pageUrl(const QString &query) const
    {
        // The query is appended behind lang=en, so it is either empty or begins with '&'.
        return QStringLiteral("http://127.0.0.1:%1/?lang=en%2").arg(board_.port()).arg(query);
    }

    mutable BoardFixture board_;
};

void BoardPageTest::initTestCase()
{
    if (!TemporaryPostgres::available())
        QSKIP("PostgreSQL is not installed");
    if (chromium().isEmpty())
        QSKIP("chromium is not installed (scripts/install-deps installs it): the page is not tried in a browser");
    QVERIFY2(board_.start(), qPrintable(board_.problem()));
    const QString now = QStringLiteral("now()");
    board_.insert({"line-1", "usb:A1", 1, "passed", now, "L-1", "A1"});
    board_.insert({"line-1", "usb:A2", 1, "differs", now, "", "A2"});
    board_.insert({"line-1", "usb:A2", 2, "passed", now, "L-2", "A2"});
    board_.insert({"line-2", "usb:B1", 1, "no answer", now, kScriptLabel, "B1"});
}

void BoardPageTest::page_showsTheSummary_withoutScriptErrors()
{
    const PageDump page = loadPage(pageUrl({}));
    QVERIFY2(page.console.isEmpty(), qPrintable(page.console.join('\n')));
    QVERIFY2(page.dom.contains(QLatin1String("data-state=\"ready\"")), qPrintable(page.dom.left(2000)));

    QDateTime midnight = QDateTime::currentDateTime();
    midnight.setTime(QTime(0, 0));
    const auto today = board_.getJson("/api/summary?from="
                                      + urlEncoded(databaseTime(midnight)));
    const auto &overall = today["overall"];
    QCOMPARE(overall["units"].get<int>(), 3);
    // Of A1, A2 and B1 only A1 passed at its first attempt: 1/3 is 33.3 %. A2 passed at its
    // second, so 2/3, or 66.7 %, passed in the end.
    QCOMPARE(elementText(page.dom, QStringLiteral("tile-units")), QStringLiteral("3"));
    QCOMPARE(elementText(page.dom, QStringLiteral("tile-first-pass")), QStringLiteral("33.3 %"));
    QCOMPARE(elementText(page.dom, QStringLiteral("tile-final")), QStringLiteral("66.7 %"));
    QVERIFY(page.dom.contains(QLatin1String("<td>line-2</td>")));
}

void BoardPageTest::search_showsAUnitsHistory_andLabelsAsText()
{
    const PageDump page = loadPage(pageUrl(QStringLiteral("&q=A2")));
    QVERIFY2(page.console.isEmpty(), qPrintable(page.console.join('\n')));
    QVERIFY2(page.dom.contains(QLatin1String("data-state=\"found\"")), qPrintable(page.dom.right(3000)));
    // The heading takes the label from the second attempt, as the first was stored without one.
    QVERIFY(page.dom.contains(QString::fromUtf8("<h3>L-2 · A2 · usb:A2</h3>")));
    QVERIFY(page.dom.contains(QLatin1String("<td class=\"bad\">differs</td>")));

    // The label is in the list of failed units, as text.
    QVERIFY2(page.dom.contains(QLatin1String("&lt;script&gt;alert(1)&lt;/script&gt;&lt;b id=\"injected\"&gt;x&lt;/b&gt;")),
             qPrintable(page.dom));
    // A DOM dump writes '<' in text as &lt;, so the raw tag here would mean that the label had
    // become an element.
    QVERIFY(!page.dom.contains(QLatin1String("<b id=\"injected\">")));
}

QTEST_GUILESS_MAIN(BoardPageTest)
#include "board_page_test.moc"

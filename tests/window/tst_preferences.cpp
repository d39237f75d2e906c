// The preferences and the help boxes as the window opens them.
#include "WindowTestSupport.h"
#include "../widgets/WidgetTestSupport.h"

#include "app/AppPreference.h"
#include "app/Application.h"
#include "app/FileUtils.h"
#include "app/ProductLinks.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/EDRMDialog.h"
#include "dialogs/PreferencesDialog.h"
#include "view/DisplayController.h"
#include "widgets/Menu.h"
#include "window/LeftMenuBar.h"
#include "window/MainWindow.h"
#include "window/MenuBar.h"

#include <QComboBox>
#include <QLineEdit>
#include <QDesktopServices>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QtTest>

#include <memory>

using namespace windowtest;

namespace {

// storePreferences() writes this file and damagedFileLoadsDefaults() reads it back, so both have
// to take its path from here.
QString preferenceFile()
{
    return userConfigPath(QStringLiteral("preference.json"));
}

// A file that can't be opened reads as empty bytes. No row of damagedFileLoadsDefaults() stores
// empty bytes, so a missing file can't pass for an untouched one there.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts the bytes in place of the stored preferences. A failed QVERIFY here returns from this
// helper only, and the calling test goes on.
void storePreferences(const QByteArray& bytes)
{
    // Values already loaded must go with the old instance, or the next AppPreference::instance()
    // would answer from them and not from the new bytes.
    AppPreference::destroyInstance();
    QFile file(preferenceFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Triggers the menu entry and hands the dialog it shows to fn; false when none showed.
template <class Dialog>
bool runEntry(Menu* menu, const char* entry, const std::function<void(Dialog*)>& fn)
{
    bool shown = false;
    // Set before the action is triggered, because the flag is read straight after the loop below:
    // the dialog has to come up, and fn has to finish with it, while trigger() runs. Callers
    // therefore end fn by pressing one of the dialog's buttons.
    whenModalShown<Dialog>([&shown, fn](Dialog* dialog) {
        shown = true;
        fn(dialog);
    }, 20000);
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String(entry))
            action->trigger();
    }
    return shown;
}

// The name has to belong to a QToolButton in the dialog, since the result of the lookup is used
// unchecked.
void press(QWidget* dialog, const char* button)
{
    dialog->findChild<QToolButton*>(QLatin1String(button))->click();
}

// What the named control of the preferences shows.
QString shown(QWidget* dialog, const QString& name)
{
    // "unit" is not looked up as an object name: the answer is the text of the first checked radio
    // button in the whole dialog.
    if (name == QLatin1String("unit")) {
        for (QRadioButton* unit : dialog->findChildren<QRadioButton*>()) {
            if (unit->isChecked())
                return unit->text();
        }
        return QString();
    }
    QWidget* control = dialog->findChild<QWidget*>(name);
    // value() gives the bare number, so a row expects "20" whatever prefix or suffix the box
    // displays.
    if (auto* spin = qobject_cast<QSpinBox*>(control))
        return QString::number(spin->value());
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->currentText();
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    // Reached when no control has that name or it is of another type. The text differs from every
    // expected value, so the comparison fails visibly.
    return QStringLiteral("<none>");
}

// The address of the label's first link.
QString firstLink(QLabel* label)
{
    // The address runs from the equals sign to the next blank or '>', so quotes round it would be
    // taken as part of it. Without a link the result is empty.
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("href\\s*=\\s*([^>\\s]+)")).match(label->text());
    return match.captured(1);
}

} // namespace

class PreferencesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void storedZoomOpensTheNextDocument_data();
    void storedZoomOpensTheNextDocument();
    void damagedFileLoadsDefaults_data();
    void damagedFileLoadsDefaults();
    void helpEntriesShowTheirBoxes();

private:
    // Asked anew on each call, because damagedFileLoadsDefaults() replaces the window in the
    // middle of the test.
    LeftMenuBar* leftMenuBar() const { return m_window->menuBar()->leftMenuBar(); }

    WorkerThread m_worker;
    MainWindow* m_window = nullptr;
    // Collects addresses for the whole run, so a test compares the count before and after its
    // click, not with a fixed number.
    UrlCatcher m_urls;
};

void PreferencesTest::initTestCase()
{
    m_worker.start();
    // Both schemes are caught, so a clicked link lands in m_urls and no browser is started.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_urls, "openUrl");
}

void PreferencesTest::cleanupTestCase()
{
    // The handlers are registered for the whole process, so they are taken back while m_urls still
    // exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    m_worker.stop();
}

void PreferencesTest::init()
{
    m_window = new MainWindow(nullptr);
    m_window->show();
}

void PreferencesTest::cleanup()
{
    // Has to outlive the delete below, so that a question asked while the window goes down is
    // answered and doesn't block the run.
    BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject")});
    delete m_window;
    m_window = nullptr;
}

// Each item is the exact text of an entry in the zoom box. Only the 150% row expects mode 0, with
// its percentage as the factor; the other entries each have a mode of their own.
void PreferencesTest::storedZoomOpensTheNextDocument_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("percent"); // 0: measured by the view
    QTest::newRow("150%") << "150%" << 0 << 150;
    QTest::newRow("实际大小") << "实际大小" << 1 << 100;
    QTest::newRow("适合页面") << "适合页面" << 4 << 0;
    QTest::newRow("适合宽度") << "适合宽度" << 2 << 0;
    QTest::newRow("适合高度") << "适合高度" << 3 << 0;
}

void PreferencesTest::storedZoomOpensTheNextDocument()
{
    QFETCH(QString, item);
    QFETCH(int, mode);
    QFETCH(int, percent);

    // The zoom is applied before the document is opened, since the test is about what a newly
    // opened document starts with.
    std::unique_ptr<Menu> menu(leftMenuBar()->createFileMenu());
    QVERIFY(runEntry<PreferencesDialog>(menu.get(), "preferenceAction", [&item](PreferencesDialog* dialog) {
        auto* zoom = dialog->findChild<QComboBox*>(QStringLiteral("defaultScaleComboBox"));
        zoom->setCurrentIndex(zoom->findText(item));
        press(dialog, "applyBtn");
    }));

    // Each row opens its own copy, named after its tag without the percent sign: "150%" gives
    // zoom-150.pdf.
    const QString name = QStringLiteral("zoom-%1.pdf").arg(QTest::currentDataTag()).remove(QLatin1Char('%'));
    const QString path = copyFixture("pdf/pdflatex-4-pages.pdf", name);
    QVERIFY(!path.isEmpty());
    BoxAnswerer answerer;
    const QList<DocumentDetail*> documents = openAndWait(m_window, {path});
    QVERIFY2(answerer.tips().isEmpty(), qPrintable(answerer.tips().join(QLatin1Char('|'))));
    QCOMPARE(documents.size(), 1);
    DisplayController* display = documents.first()->displayController();
    QCOMPARE(display->scaleMode(), mode);
    if (percent)
        QCOMPARE(display->scaleFactor(), percent);
}

void PreferencesTest::damagedFileLoadsDefaults_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("keptName"); // the file name stored beside the bad value

    // Builds an object with one bad value and one good one: the "history -1" row stores
    // {"maxFileHistoryCount": -1, "blankFileFileName": "保留"} and expects 20 beside the kept name.
    const auto row = [](const char* tag, const QByteArray& bad, const char* control, const char* expected) {
        QTest::newRow(tag) << QByteArray("{" + bad + R"(, "blankFileFileName": "保留"})") << control << expected
                           << "保留";
    };
    // NaN and the missing closing brace make the whole text unreadable, so the file name falls
    // back to its default too, unlike in the rows below.
    QTest::newRow("not JSON") << QByteArray(R"({"scale": NaN, "blankFileFileName": "保留")")
                              << "recentFileCountSpinbox" << "20" << "无标题";
    row("history -1", R"("maxFileHistoryCount": -1)", "recentFileCountSpinbox", "20");
    row("history 999", R"("maxFileHistoryCount": 999)", "recentFileCountSpinbox", "20");
    row("layout 0", R"("pdfPageLayout": 0)", "defaultPageLayoutComboBox", "单页连续");
    row("layout 9", R"("pdfPageLayout": 9)", "defaultPageLayoutComboBox", "单页连续");
    row("scale mode 9", R"("scaleMode": 9)", "defaultScaleComboBox", "实际大小");
    row("unit 5", R"("unit": 5)", "unit", "厘米");
    row("zoom 0", R"("scale": 0)", "defaultScaleComboBox", "实际大小");
    // Text where a number belongs, in contrast to the numeric values in the rows around it.
    row("zoom text NaN", R"("scale": "NaN")", "defaultScaleComboBox", "实际大小");
    row("zoom 1e9", R"("scale": 1e9)", "defaultScaleComboBox", "实际大小");
    row("blank pages 0", R"("blankFileFilePageCount": 0)", "pageCountSpinbox", "1");
    row("blank pages 10^9", R"("blankFileFilePageCount": 1000000000)", "pageCountSpinbox", "1");
    row("page size 999", R"("blankFilePageSizeId": 999)", "pageSizeComboBox", "A4 21.0 x 29.7 cm");
    // Here the width and height stored with the id are zero, and the result is the same default as
    // for the unknown id 999.
    row("custom 0 x 0", R"("blankFilePageSizeId": 30, "blankFilePageSizeW": 0, "blankFilePageSizeH": 0)",
        "pageSizeComboBox", "A4 21.0 x 29.7 cm");
}

// A bad value loads as its default, the rest as stored; the file waits for "应用".
void PreferencesTest::damagedFileLoadsDefaults()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, control);
    QFETCH(QString, expected);
    QFETCH(QString, keptName);

    // Nothing between this delete and the new window may leave the test, because cleanup() deletes
    // m_window again.
    delete m_window;
    storePreferences(stored);
    m_window = new MainWindow(nullptr); // the window reads the preferences as the program starts
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window, testwait::kStateTimeout));
    // Looks at the loaded setting itself, before any dialog is opened. It holds for every row: the
    // stored counts 0 and 10^9 both load as 1, as does a count that isn't stored.
    QCOMPARE(AppPreference::instance()->blankFileSetting().pageCount, 1);

    // Cancel has to come first: it shows that neither loading nor cancelling rewrites the file,
    // which can't be compared with the stored bytes once "应用" has written it.
    for (const char* button : {"cancelBtn", "applyBtn"}) {
        std::unique_ptr<Menu> menu(leftMenuBar()->createFileMenu());
        QVERIFY(runEntry<PreferencesDialog>(menu.get(), "preferenceAction", [&](PreferencesDialog* dialog) {
            QCOMPARE(shown(dialog, control), expected);
            QCOMPARE(shown(dialog, QStringLiteral("blankFileName")), keptName);
            press(dialog, button);
        }));
        if (qstrcmp(button, "cancelBtn") == 0)
            QCOMPARE(readAll(preferenceFile()), stored);
    }

    // "应用" wrote the shown values; they load again as they were shown.
    QVERIFY(readAll(preferenceFile()) != stored);
    // Forces a fresh load from the file; otherwise the checks below would compare the values in
    // memory with themselves.
    AppPreference::destroyInstance();
    QVERIFY(!AppPreference::instance()->isStoredFileDamaged());
    QCOMPARE(AppPreference::instance()->blankFileSetting().fileName, keptName);
    std::unique_ptr<Menu> menu(leftMenuBar()->createFileMenu());
    QVERIFY(runEntry<PreferencesDialog>(menu.get(), "preferenceAction", [&](PreferencesDialog* dialog) {
        QCOMPARE(shown(dialog, control), expected);
        press(dialog, "cancelBtn");
    }));
}

void PreferencesTest::helpEntriesShowTheirBoxes()
{
    // Only the host and scheme are taken from this address; the path expected depends on the box.
    const QUrl support(QString::fromLatin1(kSupportPageUrl));
    std::unique_ptr<Menu> help(leftMenuBar()->createHelpMenu());

    QVERIFY(runEntry<AboutDialog>(help.get(), "aboutAction", [this, &support](AboutDialog* dialog) {
        QCOMPARE(dialog->parentWidget(), m_window);
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("softwareVersion"))->text(), QStringLiteral("版本: 2.0.40"));
        auto* links = dialog->findChild<QLabel*>(QStringLiteral("companyLink"));
        const int before = m_urls.urls.size();
        // The address comes from the label's own text, so this covers both the link as written and
        // what the dialog does with it.
        emit links->linkActivated(firstLink(links));
        QCOMPARE(m_urls.urls.size(), before + 1);
        QCOMPARE(m_urls.urls.last().host(), support.host());
        QCOMPARE(m_urls.urls.last().scheme(), support.scheme());
        // This link leads to the bare host, while the one in the next box has a path.
        QVERIFY(m_urls.urls.last().path().isEmpty());
        press(dialog, "closeBtn");
    }));

    QVERIFY(runEntry<EDRMDialog>(help.get(), "edrmLinkAction", [this, &support](EDRMDialog* dialog) {
        QCOMPARE(dialog->size(), QSize(465, 220));
        // Two labels share this object name: the first holds the text, the last the link.
        const QList<QLabel*> tips = dialog->findChildren<QLabel*>(QStringLiteral("tip"));
        QCOMPARE(tips.size(), 2);
        QCOMPARE(tips.first()->text(), QStringLiteral("本产品经过电子文件管理推进联盟认证，请访问："));
        const int before = m_urls.urls.size();
        emit tips.last()->linkActivated(firstLink(tips.last()));
        QCOMPARE(m_urls.urls.size(), before + 1);
        QCOMPARE(m_urls.urls.last().path(), QStringLiteral("/base-products"));
        QCOMPARE(m_urls.urls.last().host(), support.host());
        press(dialog, "closeBtn");
    }));
}

int main(int argc, char* argv[])
{
    // Built before the test object, whose window and dialogs need a running application, and
    // destroyed after it.
    Application app(argc, argv);
    PreferencesTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_preferences.moc"

// The file menu's export sub-menu: its dialogs, its permission and the settings dialog.
#include "ExportTestSupport.h"

#include "document/DocumentPermission.h"
#include "export/ExportSettingDialog.h"
#include "widgets/Menu.h"
#include "window/LeftMenuBar.h"

#include <QCheckBox>
#include <QListWidget>
#include <QRadioButton>
#include <QStackedWidget>
#include <QtTest>

using namespace exporttest;

namespace {

// Finds the sub-menu by its object name, not by its label, and gives null when no action of the
// file menu carries it. Most callers use the result unchecked, so renaming the object crashes them
// instead of failing a check.
QMenu* exportMenu(QMenu* fileMenu)
{
    for (QAction* action : fileMenu->actions()) {
        if (action->menu() && action->menu()->objectName() == QLatin1String("exportMenu"))
            return action->menu();
    }
    return nullptr;
}

// Matches the whole visible label exactly. Actions that are not a StyledWidgetAction fail the cast
// and are passed over. The tests trigger the result directly, so a text no row shows means a null
// call.
QAction* entry(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        auto* styled = qobject_cast<StyledWidgetAction*>(action);
        if (styled && styled->textLabel()->text() == text)
            return action;
    }
    return nullptr;
}

// The settings dialog's choices: the checked radio button of each group, the ticked language
// boxes and the Excel box, and which page shows.
QString settingsState(ExportSettingDialog* dialog)
{
    QStringList state;
    for (QRadioButton* button : dialog->findChildren<QRadioButton*>()) {
        if (button->isChecked())
            state << button->text();
    }
    for (QCheckBox* box : dialog->findChildren<QCheckBox*>()) {
        if (box->isChecked())
            state << box->text();
    }
    // Sorted so that the order in which findChildren meets the buttons does not matter; equal
    // texts are all kept. The page index is added after the sort and so always comes last, which
    // the check for "|1" at the end relies on.
    state.sort();
    state << QString::number(dialog->findChild<QStackedWidget*>()->currentIndex());
    return state.join(QLatin1Char('|'));
}

} // namespace

class ExportMenuTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void init()
    {
        m_window = std::make_unique<paneltest::PanelWindow>();
        // Held as a plain pointer: cleanup resets only the window, and each test gets a new bar
        // here before it uses one.
        m_bar = new LeftMenuBar(m_window->window.get(), m_window->window.get());
    }
    void cleanup() { m_window.reset(); }

    void formatsOpenTheirDialogs();
    void exportPermissionOffDisablesTheMenu();
    void settingsShowTheirDefaultsEachTime();
    void menuClosingRightAfterTheStartKeepsTheExport();

private:
    windowtest::WorkerThread m_worker;
    std::unique_ptr<paneltest::PanelWindow> m_window;
    LeftMenuBar* m_bar = nullptr;
};

void ExportMenuTest::formatsOpenTheirDialogs()
{
    QVERIFY(m_window->open(QStringLiteral("menu.pdf"), QString(), pagesPdf(1)));
    std::unique_ptr<Menu> fileMenu(m_bar->createFileMenu());
    QMenu* menu = exportMenu(fileMenu.get());
    QVERIFY(menu && menu->isEnabled());
    // The two lists run in parallel and in the menu's order: index 2 pairs the entry "PPT" with
    // the filter "PowerPoint(*.pptx)".
    const QStringList words = {"Word", "Excel", "PPT", "图像", "文本", "PDF/A", "EPUB", "RTF", "HTML"};
    const QStringList filters = {"Word(*.docx)", "Excel(*.xlsx)", "PowerPoint(*.pptx)", "JPG(*.jpg)", "TXT(*.txt)",
                                 "PDF/A-2b(*.pdf)", "Epub(*.epub)", "RTF(*.rtf)", "HTML(*.html)"};
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (auto* styled = qobject_cast<StyledWidgetAction*>(action))
            texts << styled->textLabel()->text();
    }
    QCOMPARE(texts, words + QStringList{"设置"});
    for (int i = 0; i < words.size(); ++i) {
        // Must be in place before the trigger, which brings up the save dialog it answers. The
        // empty path stands for a cancel.
        paneltest::FileDialogAnswerer files{QString()};
        entry(menu, words.at(i))->trigger();
        // Cancelled in its save dialog: the dialog, parented to the bar, is on its way out.
        const QList<ExportMainDialog*> dialogs = m_bar->findChildren<ExportMainDialog*>();
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogTitle(dialogs.first()), QStringLiteral("转换为") + words.at(i));
        // With no save dialog seen, value(0) gives an empty record, so the comparison fails
        // instead of reading past the end.
        QCOMPARE(files.seen().value(0).filters, QStringList{filters.at(i)});
        // The next round expects exactly one dialog under the bar, so this one has to be gone
        // first.
        QTRY_VERIFY(m_bar->findChildren<ExportMainDialog*>().isEmpty());
    }
}

// Builds a new file menu after each change of the permission, so it checks what createFileMenu
// makes of it, not whether a menu already built follows. menuAction is the sub-menu's own entry in
// the file menu.
void ExportMenuTest::exportPermissionOffDisablesTheMenu()
{
    DocumentDetail* document = m_window->open(QStringLiteral("menu.pdf"), QString(), pagesPdf(1));
    QVERIFY(document && document->permission());
    document->permission()->setExportable(false);
    std::unique_ptr<Menu> fileMenu(m_bar->createFileMenu());
    QVERIFY(!exportMenu(fileMenu.get())->menuAction()->isEnabled());
    document->permission()->setExportable(true);
    std::unique_ptr<Menu> again(m_bar->createFileMenu());
    QVERIFY(exportMenu(again.get())->menuAction()->isEnabled());
}

void ExportMenuTest::settingsShowTheirDefaultsEachTime()
{
    QVERIFY(m_window->open(QStringLiteral("menu.pdf"), QString(), pagesPdf(1)));
    const QString defaults = QStringLiteral("所有文件|所有文件|所有文件|文本识别优先|0");
    QStringList seen;
    // First opening: change every kind of choice, pick a tab without page, apply; second: cancel.
    QTimer timer;
    int openings = 0;
    // The timer works the dialog from inside the trigger call below, which is expected to return
    // only once the dialog has closed. Ticks that find no visible dialog do nothing.
    connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = m_bar->findChild<ExportSettingDialog*>();
        if (!dialog || !dialog->isVisible())
            return;
        // Taken before any click, so it records the state the dialog opened with. The first
        // opening adds a second record after its changes: two and one make the three expected
        // below.
        seen << settingsState(dialog);
        if (openings++ == 0) {
            for (QRadioButton* radio : dialog->findChildren<QRadioButton*>()) {
                if (radio->text() == QStringLiteral("文本布局优先") || radio->text() == QStringLiteral("OCR 识别关闭"))
                    radio->click();
            }
            dialog->findChildren<QCheckBox*>().first()->click();
            dialog->languageList()->setCurrentRow(0);
            qobject_cast<QCheckBox*>(dialog->languageList()->itemWidget(dialog->languageList()->item(0)))->click();
            // Two loops, because the order counts: the Excel tab has to bring up its page before
            // the HTML tab is clicked. One loop would click them in whatever order findChildren
            // returns.
            for (QToolButton* tab : dialog->findChildren<QToolButton*>(QStringLiteral("tabButton"))) {
                if (tab->text() == QStringLiteral("PDF转Excel"))
                    tab->click();
            }
            for (QToolButton* tab : dialog->findChildren<QToolButton*>(QStringLiteral("tabButton"))) {
                if (tab->text() == QStringLiteral("PDF转HTML"))
                    tab->click();
            }
            seen << settingsState(dialog);
            dialog->findChild<QToolButton*>(QStringLiteral("applyBtn"))->click();
        } else {
            dialog->findChild<QToolButton*>(QStringLiteral("cancelBtn"))->click();
        }
    });
    timer.start(20);
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<Menu> fileMenu(m_bar->createFileMenu());
        entry(exportMenu(fileMenu.get()), QStringLiteral("设置"))->trigger();
    }
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen.at(0), defaults);
    // The page of PDF转Excel stays on show under the tab without a page of its own.
    QVERIFY2(seen.at(1) != defaults, qPrintable(seen.at(1)));
    QVERIFY(seen.at(1).endsWith(QStringLiteral("|1")));
    QCOMPARE(seen.at(2), defaults);
    QVERIFY(m_bar->findChildren<ExportSettingDialog*>().isEmpty());
}

// The menu is destroyed at the end of the inner block, just after its entry started the export.
// The dialog must still be found under the bar and run to its end.
void ExportMenuTest::menuClosingRightAfterTheStartKeepsTheExport()
{
    QVERIFY(m_window->open(QStringLiteral("menu.pdf"), QStringLiteral("pdf/pdflatex-4-pages.pdf")));
    {
        std::unique_ptr<Menu> fileMenu(m_bar->createFileMenu());
        paneltest::FileDialogAnswerer files(QDir::current().absoluteFilePath(QStringLiteral("kept.txt")));
        entry(exportMenu(fileMenu.get()), QStringLiteral("文本"))->trigger();
        // The menu goes as soon as it closes.
    }
    QCoreApplication::processEvents();
    QPointer<ExportMainDialog> dialog = m_bar->findChild<ExportMainDialog*>();
    QVERIFY(dialog);
    // A failed export ends on this page too, so only the label checked next tells success.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->stackWidget()->currentPage(), int(ExportStackWidget::ConvertedPage),
                              testwait::kStateTimeout);
    QCOMPARE(labelText(dialog, "convertedTips"), QStringLiteral("转换成功"));
    // The size of a missing file is 0, so this covers both a missing and an empty output.
    QVERIFY(QFileInfo(QStringLiteral("kept.txt")).size() > 0);
}

LEXVANE_PANEL_TEST_MAIN(ExportMenuTest)
#include "tst_exportmenu.moc"

#include "WindowTestSupport.h"

#include "app/Application.h"
#include "app/FileHistoryRecorder.h"
#include "app/JavaScriptWorker.h"
#include "app/Startup.h"
#include "document/DocumentPermission.h"
#include "widgets/Menu.h"
#include "window/LeftMenuBar.h"
#include "window/WindowContext.h"

#include <QPushButton>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace windowtest;

namespace {

QAction* entry(QMenu* menu, const char* name)
{
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String(name))
            return action;
    }
    return nullptr;
}

QMenu* subMenu(QMenu* menu, const char* name)
{
    for (QAction* action : menu->actions()) {
        if (action->menu() && action->menu()->objectName() == QLatin1String(name))
            return action->menu();
    }
    return nullptr;
}

// The class names of the modal dialogs the action brings up; each is closed as it shows.
QStringList dialogsOf(QAction* action)
{
    QStringList shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&shown] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shown << QString::fromLatin1(dialog->metaObject()->className());
            dialog->close();
        }
    });
    poll.start(20);
    action->trigger();
    return shown;
}

QStringList entryTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (auto* styled = qobject_cast<StyledWidgetAction*>(action))
            texts << styled->textLabel()->text();
    }
    return texts;
}

} // namespace

class FileMenuTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void buttons();
    void entriesWithoutDocument();
    void saveFollowsTheDocument();
    void readOnlyDocumentKeepsSaveDisabled();
    void printFollowsTheValidityPeriod_data();
    void printFollowsTheValidityPeriod();
    void recentFilesOpenAndClear();
    void newDocumentEntries();
    void scriptSwitchReachesOnlyTheOpenMenu();

private:
    WorkerThread m_worker;
    WindowContext* m_window = nullptr;
    LeftMenuBar* m_bar = nullptr;
};

void FileMenuTest::initTestCase()
{
    m_worker.start();
}

void FileMenuTest::cleanupTestCase()
{
    m_worker.stop();
}

void FileMenuTest::init()
{
    m_window = new WindowContext(nullptr);
    m_bar = new LeftMenuBar(m_window, m_window);
}

void FileMenuTest::cleanup()
{
    BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject")});
    delete m_window;
}

void FileMenuTest::buttons()
{
    const QList<QPushButton*> buttons = m_bar->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
    QStringList texts;
    for (QPushButton* button : buttons)
        texts << button->text();
    QCOMPARE(texts, (QStringList{QStringLiteral("文件"), QStringLiteral("首页"), QStringLiteral("帮助")}));
    QSignalSpy home(m_bar, &LeftMenuBar::homeButtonClicked);
    buttons.at(1)->click();
    QCOMPARE(home.count(), 1);
}

void FileMenuTest::entriesWithoutDocument()
{
    std::unique_ptr<Menu> menu(m_bar->createFileMenu());
    QCOMPARE(menu->objectName(), QStringLiteral("fileMenu"));
    QCOMPARE(entryTexts(menu.get()), (QStringList{"打开", "保存", "另存为", "打印", "属性", "偏好设置"}));
    QVERIFY(entry(menu.get(), "openFileAction")->isEnabled());
    QVERIFY(entry(menu.get(), "preferenceAction")->isEnabled());
    QVERIFY(!entry(menu.get(), "saveAction")->isEnabled());
    QVERIFY(!entry(menu.get(), "saveAsAction")->isEnabled());
    QVERIFY(!entry(menu.get(), "printAction")->isEnabled());
    QVERIFY(!entry(menu.get(), "propertiesAction")->isEnabled());
    QVERIFY(dialogsOf(entry(menu.get(), "propertiesAction")).isEmpty());
    QVERIFY(subMenu(menu.get(), "recentOpenMenu"));
    QVERIFY(subMenu(menu.get(), "createNewFileMenu"));
    QCOMPARE(subMenu(menu.get(), "recentOpenMenu")->title(), QStringLiteral("最近打开"));
    QCOMPARE(subMenu(menu.get(), "createNewFileMenu")->title(), QStringLiteral("创建"));
    QMenu* exportMenu = subMenu(menu.get(), "exportMenu");
    QVERIFY(exportMenu);
    QCOMPARE(exportMenu->title(), QStringLiteral("导出"));
    QVERIFY(!exportMenu->menuAction()->isEnabled());
    // It follows 另存为.
    const QList<QAction*> actions = menu->actions();
    QCOMPARE(actions.indexOf(exportMenu->menuAction()), actions.indexOf(entry(menu.get(), "saveAsAction")) + 1);
}

void FileMenuTest::saveFollowsTheDocument()
{
    const QList<DocumentDetail*> documents =
        openAndWait(m_window, {copyFixture("pdf/minimal-document.pdf", QStringLiteral("menu.pdf"))});
    QCOMPARE(documents.size(), 1);
    {
        std::unique_ptr<Menu> menu(m_bar->createFileMenu());
        QVERIFY(!entry(menu.get(), "saveAction")->isEnabled());
        QVERIFY(entry(menu.get(), "saveAsAction")->isEnabled());
        QVERIFY(entry(menu.get(), "propertiesAction")->isEnabled());
        QCOMPARE(dialogsOf(entry(menu.get(), "propertiesAction")), QStringList{"PropertiesSettingDialog"});
        QVERIFY(entry(menu.get(), "printAction")->isEnabled());
        QVERIFY(subMenu(menu.get(), "exportMenu")->menuAction()->isEnabled());
    }
    modify(documents.first());
    std::unique_ptr<Menu> menu(m_bar->createFileMenu());
    QVERIFY(entry(menu.get(), "saveAction")->isEnabled());
}

void FileMenuTest::printFollowsTheValidityPeriod_data()
{
    QTest::addColumn<int>("startDays");
    QTest::addColumn<int>("endDays");
    QTest::addColumn<bool>("inForce");

    const int none = 0;
    QTest::newRow("start in the future") << 3 << none << false;
    QTest::newRow("end in the past") << -10 << -1 << false;
    QTest::newRow("end before start") << 5 << -5 << false;
    QTest::newRow("inside the period") << -3 << 3 << true;
    QTest::newRow("no dates") << none << none << true;
}

void FileMenuTest::printFollowsTheValidityPeriod()
{
    QFETCH(int, startDays);
    QFETCH(int, endDays);
    QFETCH(bool, inForce);

    // The period is written into the file and read again by a fresh open.
    const QString path = copyFixture("ofd/helloworld.ofd", QStringLiteral("period.ofd"));
    {
        DocumentDetail writer(nullptr);
        QSignalSpy opened(&writer, &DocumentDetail::openResultNotify);
        QVERIFY(writer.openDocument(path, false));
        QVERIFY(opened.wait(testwait::kStateTimeout) && opened.first().first().toBool());
        const QDateTime now = QDateTime::currentDateTime();
        writer.permission()->setPrintable(true);
        writer.permission()->setEditable(false); // the file's own rights still hold inside
        writer.permission()->setStartDate(startDays ? now.addDays(startDays) : QDateTime());
        writer.permission()->setEndDate(endDays ? now.addDays(endDays) : QDateTime());
        QVERIFY(writer.permission()->apply());
        writer.setStateFlag(DocumentDetail::ModifiedOutside, true);
        writer.save(false);
        QTRY_VERIFY_WITH_TIMEOUT(!writer.isModified(), testwait::kStateTimeout);
    }

    const QList<DocumentDetail*> documents = openAndWait(m_window, {path});
    QCOMPARE(documents.size(), 1);
    DocumentPermission* permission = documents.first()->permission();
    QCOMPARE(permission->isInPeriod(), inForce);
    QCOMPARE(permission->isPrintable(), inForce);
    QCOMPARE(permission->isAnnotable(), inForce);
    QCOMPARE(permission->isSignaturable(), inForce);
    QCOMPARE(permission->isWatermarkable(), inForce);
    QCOMPARE(permission->isExportable(), inForce);
    QVERIFY(!permission->isEditable());
    // The stored rights stay what the file says.
    QVERIFY(permission->storedPermissions().testFlag(DocumentPermission::kPrint));
    std::unique_ptr<Menu> menu(m_bar->createFileMenu());
    QCOMPARE(entry(menu.get(), "printAction")->isEnabled(), inForce);
}

void FileMenuTest::readOnlyDocumentKeepsSaveDisabled()
{
    QSignalSpy opened(m_window, &WindowContext::documentOpened);
    m_window->openDocument(copyFixture("pdf/minimal-document.pdf", QStringLiteral("locked.pdf")), true);
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, testwait::kStateTimeout);
    modify(m_window->activeDocument());
    std::unique_ptr<Menu> menu(m_bar->createFileMenu());
    QVERIFY(!entry(menu.get(), "saveAction")->isEnabled());
    QVERIFY(entry(menu.get(), "saveAsAction")->isEnabled());
}

void FileMenuTest::recentFilesOpenAndClear()
{
    const QString path = copyFixture("pdf/minimal-document.pdf", QStringLiteral("recent.pdf"));
    FileHistoryRecorder::instance()->addRecord(path);
    std::unique_ptr<QMenu> recent(m_bar->createRecentFileListMenu(nullptr));
    QCOMPARE(recent->objectName(), QStringLiteral("recentOpenMenu"));
    const QStringList texts = entryTexts(recent.get());
    QCOMPARE(texts.size(), FileHistoryRecorder::instance()->records().size() + 1);
    QCOMPARE(texts.last(), QStringLiteral("清除所有"));
    const int row = texts.indexOf(QStringLiteral("recent.pdf"));
    QVERIFY(row >= 0);

    QSignalSpy opened(m_window, &WindowContext::documentOpened);
    const QList<QAction*> entries = recent->actions();
    qobject_cast<StyledWidgetAction*>(entries.at(row))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, testwait::kStateTimeout);
    QCOMPARE(m_window->activeDocument()->filePath(), path);

    entry(recent.get(), "clearAllAction")->trigger();
    std::unique_ptr<QMenu> cleared(m_bar->createRecentFileListMenu(nullptr));
    QCOMPARE(entryTexts(cleared.get()), QStringList{QStringLiteral("清除所有")});
}

void FileMenuTest::newDocumentEntries()
{
    std::unique_ptr<QMenu> menu(m_bar->createNewFileMenu(nullptr));
    QCOMPARE(menu->objectName(), QStringLiteral("createNewFileMenu"));
    QCOMPARE(entryTexts(menu.get()), (QStringList{QStringLiteral("空白PDF文档"), QStringLiteral("空白OFD文档")}));

    QSignalSpy opened(m_window, &WindowContext::documentOpened);
    menu->actions().first()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, testwait::kStateTimeout);
    DocumentDetail* blank = m_window->activeDocument();
    QVERIFY(blank->isNewDocument());
    QVERIFY(blank->isPdf());
    // A new document can be saved before any edit.
    QVERIFY(m_window->canSave());
    std::unique_ptr<Menu> fileMenu(m_bar->createFileMenu());
    QVERIFY(entry(fileMenu.get(), "saveAction")->isEnabled());
}

void FileMenuTest::scriptSwitchReachesOnlyTheOpenMenu()
{
    openAndWait(m_window, {copyFixture("pdf/minimal-document.pdf", QStringLiteral("script.pdf"))});
    modify(m_window->activeDocument());
    {
        std::unique_ptr<Menu> menu(m_bar->createFileMenu());
        QVERIFY(entry(menu.get(), "saveAction")->isEnabled());
        emit JavaScriptWorker::instance()->compositeEnable(QStringLiteral("f_save"), false);
        QVERIFY(!entry(menu.get(), "saveAction")->isEnabled());
        emit JavaScriptWorker::instance()->compositeVisible(QStringLiteral("do_open_now"), false);
        QVERIFY(!entry(menu.get(), "openFileAction")->isVisible());
        QVERIFY(entry(menu.get(), "printAction")->isVisible());
    }
    std::unique_ptr<Menu> menu(m_bar->createFileMenu());
    QVERIFY(entry(menu.get(), "saveAction")->isEnabled());
    QVERIFY(entry(menu.get(), "openFileAction")->isVisible());
}

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    FileMenuTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filemenu.moc"

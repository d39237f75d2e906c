#include "WindowTestSupport.h"

#include "app/Application.h"
#include "app/FileHistoryRecorder.h"
#include "app/Startup.h"
#include "dialogs/StandardMessageBox.h"
#include "window/HomePage.h"
#include "window/HomePageOptions.h"
#include "window/RecentFileListWidget.h"

#include <QListWidget>
#include <QThread>
#include <QToolButton>

using namespace windowtest;

namespace {

// Answers the next question box with the button of that object name ("yes", "no").
void answerQuestion(const QString& button)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, button] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<StandardMessageBox*>(widget);
            if (box && box->isVisible()) {
                timer->deleteLater();
                timer->stop();
                box->findChild<QPushButton*>(button)->click();
                return;
            }
        }
    });
    timer->start(10);
}

} // namespace

class HomePageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void greeting_data();
    void greeting();
    void builtOnceOnFirstShow();
    void backButton();
    void clearAllAsksFirst();
    void recentFileOpensAndLeaves();
    void createSwitchesBeforeTheDocumentExists();

private:
    WorkerThread m_worker;
    WindowContext* m_window = nullptr;
    HomePage* m_page = nullptr;
};

void HomePageTest::initTestCase()
{
    m_worker.start();
    FileHistoryRecorder::instance()->addRecord(fixture("pdf/minimal-document.pdf"));
    FileHistoryRecorder::instance()->addRecord(fixture("ofd/helloworld.ofd"));
    m_window = new WindowContext(nullptr);
    m_window->resize(1200, 800);
    m_page = new HomePage(m_window);
    m_page->resize(1200, 800);
}

void HomePageTest::cleanupTestCase()
{
    // The new blank document is discarded.
    BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject")});
    delete m_window;
    m_worker.stop();
}

void HomePageTest::greeting_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    QTest::newRow("just before noon") << QTime(11, 59, 59, 999) << "上午好!";
    QTest::newRow("early") << QTime(0, 0) << "上午好!";
    QTest::newRow("noon") << QTime(12, 0) << "下午好!";
    QTest::newRow("late") << QTime(23, 59) << "下午好!";
}

void HomePageTest::greeting()
{
    QFETCH(QTime, time);
    QFETCH(QString, text);
    QCOMPARE(HomePage::greetingText(time), text);
}

void HomePageTest::builtOnceOnFirstShow()
{
    QVERIFY(!m_page->isBuilt());
    QVERIFY(!m_page->recentFileList());
    m_page->setClock([] { return QDateTime(QDate(2024, 1, 2), QTime(9, 30)); });
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window, testwait::kStateTimeout));
    QVERIFY(m_page->isBuilt());
    auto* greeting = m_page->findChild<QLabel*>("greetingLabel");
    QCOMPARE(greeting->text(), QStringLiteral("上午好!"));
    QVERIFY(greeting->font().bold());
    QCOMPARE(m_page->findChild<QLabel*>("recentLabel")->text(), QStringLiteral("最近"));
    QCOMPARE(m_page->findChild<QToolButton*>("clearAllButton")->text(), QStringLiteral(" 清除所有"));
    QCOMPARE(m_page->recentFileList()->count(), 2);

    QListWidget* options = m_page->optionsView()->listWidget();
    QCOMPARE(options->count(), 2);
    const QStringList names = {"OpenFile", "CreateFile"};
    const QStringList texts = {"打开文件", "创建文件"};
    for (int i = 0; i < 2; ++i) {
        auto* tile = qobject_cast<HomeOptionButton*>(options->itemWidget(options->item(i)));
        QCOMPARE(tile->objectName(), names.at(i));
        QCOMPARE(tile->text(), texts.at(i));
    }

    auto* back = m_page->findChild<QToolButton*>("Back");
    QVERIFY(back->isVisible());
    QCOMPARE(back->pos(), QPoint(30, 2));
    auto* right = m_page->findChild<QLabel*>("RightSideWaterMark");
    QCOMPARE(right->geometry().topRight(), QPoint(m_page->width() - 1, 91));
    auto* left = m_page->findChild<QLabel*>("LeftSideWaterMark");
    QCOMPARE(left->geometry().bottomLeft(), QPoint(0, m_page->height() - 1));

    // Hidden and shown again: built once, with a fresh greeting.
    HomeOptionsListView* view = m_page->optionsView();
    RecentFileListWidget* list = m_page->recentFileList();
    m_page->hide();
    m_page->setClock([] { return QDateTime(QDate(2024, 1, 2), QTime(15, 0)); });
    m_page->show();
    QCOMPARE(greeting->text(), QStringLiteral("下午好!"));
    QCOMPARE(m_page->optionsView(), view);
    QCOMPARE(m_page->recentFileList(), list);
    QCOMPARE(m_page->findChildren<HomeOptionsListView*>().size(), 1);
    QCOMPARE(m_page->findChildren<RecentFileListWidget*>().size(), 1);
    QCOMPARE(m_page->findChildren<QToolButton*>("Back").size(), 1);
}

void HomePageTest::backButton()
{
    QSignalSpy back(m_page, &HomePage::backButtonClicked);
    m_page->findChild<QToolButton*>("Back")->click();
    QCOMPARE(back.count(), 1);
}

void HomePageTest::clearAllAsksFirst()
{
    RecentFileListWidget* list = m_page->recentFileList();
    auto* clear = m_page->findChild<QToolButton*>("clearAllButton");

    answerQuestion(QStringLiteral("no"));
    clear->click();
    QCOMPARE(list->count(), 2);
    QCOMPARE(FileHistoryRecorder::instance()->records().size(), 2);

    answerQuestion(QStringLiteral("yes"));
    clear->click();
    QCOMPARE(list->count(), 0);
    QVERIFY(FileHistoryRecorder::instance()->records().isEmpty());
}

void HomePageTest::recentFileOpensAndLeaves()
{
    RecentFileListWidget* list = m_page->recentFileList();
    const QString path = fixture("pdf/minimal-document.pdf");
    FileHistoryRecorder::instance()->addRecord(path);
    QCOMPARE(list->count(), 1);

    QStringList order;
    connect(m_page, &HomePage::backButtonClicked, this, [&] { order << "back"; });
    connect(m_window, &WindowContext::documentOpened, this, [&] { order << "opened"; });
    QSignalSpy opened(m_window, &WindowContext::documentOpened);
    list->openItem(0);
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, testwait::kStateTimeout);
    QCOMPARE(m_window->activeDocument()->filePath(), path);
    QCOMPARE(order, (QStringList{"back", "opened"}));
    disconnect(m_page, nullptr, this, nullptr);
    disconnect(m_window, nullptr, this, nullptr);
}

void HomePageTest::createSwitchesBeforeTheDocumentExists()
{
    const int documents = m_window->documentCount();
    QStringList order;
    connect(m_page, &HomePage::backButtonClicked, this, [&] {
        order << QStringLiteral("back %1").arg(m_window->documentCount());
    });
    connect(m_window, &WindowContext::documentOpened, this, [&] { order << "opened"; });
    QListWidget* options = m_page->optionsView()->listWidget();
    qobject_cast<QToolButton*>(options->itemWidget(options->item(1)))->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->documentCount(), documents + 1, testwait::kStateTimeout);
    QCOMPARE(order.first(), QStringLiteral("back %1").arg(documents));
    QVERIFY(order.contains(QStringLiteral("opened")));
}

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    HomePageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_homepage.moc"

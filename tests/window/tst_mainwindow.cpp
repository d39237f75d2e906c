#include "app/AppSettings.h"
#include "app/Application.h"
#include "widgets/WidgetUtils.h"
#include "window/MainWindow.h"

#include <QFrame>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QStackedWidget>
#include <QUrl>
#include <QtTest>

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initialState_data();
    void initialState();
    void documentPageIsShown();
    void dragsOnlyDocuments_data();
    void dragsOnlyDocuments();
};

void MainWindowTest::initialState_data()
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect defaultRect =
        centeredRect(QSize(int(available.width() * 0.6), int(available.height() * 0.7)));
    QTest::addColumn<int>("storedState");
    QTest::addColumn<QRect>("storedGeometry");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<int>("windowState");

    QTest::newRow("first start") << 0 << QRect() << defaultRect << int(Qt::WindowNoState);
    QTest::newRow("stored geometry") << 0 << QRect(10, 20, 500, 400) << QRect(10, 20, 500, 400)
                                     << int(Qt::WindowNoState);
    QTest::newRow("maximised") << 2 << QRect() << QRect() << int(Qt::WindowMaximized);
    QTest::newRow("maximised and full screen") << 6 << QRect() << QRect() << int(Qt::WindowFullScreen);
}

void MainWindowTest::initialState()
{
    QFETCH(int, storedState);
    QFETCH(QRect, storedGeometry);
    QFETCH(QRect, geometry);
    QFETCH(int, windowState);

    AppSettings::MainWindowState state;
    state.windowState = storedState;
    state.geometry = storedGeometry;
    AppSettings::instance()->setMainWindowState(state);

    MainWindow window(nullptr);
    QCOMPARE(int(window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)), windowState);
    if (geometry.isValid())
        QCOMPARE(window.geometry(), geometry);
}

void MainWindowTest::documentPageIsShown()
{
    MainWindow window(nullptr);
    auto* frame = window.findChild<QFrame*>(QStringLiteral("centralWidget"));
    QVERIFY(frame);
    QCOMPARE(frame->parentWidget(), &window);
    QCOMPARE(window.mainStack()->parentWidget(), frame);
    window.showMainWidget();
    QCOMPARE(window.mainStack()->currentIndex(), 0);
    QCOMPARE(window.mainStack()->currentWidget()->objectName(), QStringLiteral("documentPage"));
}

void MainWindowTest::dragsOnlyDocuments_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("upper-case pdf with text") << QStringList{"/d/a.PDF", "/d/b.txt"} << true;
    QTest::newRow("ofd") << QStringList{"/d/c.ofd"} << true;
    QTest::newRow("text only") << QStringList{"/d/b.txt"} << false;
}

void MainWindowTest::dragsOnlyDocuments()
{
    QFETCH(QStringList, files);
    QFETCH(bool, accepted);

    MainWindow window(nullptr);
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files)
        urls << QUrl::fromLocalFile(file);
    data.setUrls(urls);
    QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    event.setAccepted(false);
    QApplication::sendEvent(&window, &event);
    QCOMPARE(event.isAccepted(), accepted);
}

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"

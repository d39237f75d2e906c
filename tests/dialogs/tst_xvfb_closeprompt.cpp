// The question shown before an unsaved document closes, as the program styles it.
#include "app/Application.h"
#include "dialogs/CloseFileMessageBox.h"

#include <QScreen>
#include <QToolButton>
#include <QtTest>

class ClosePromptTest : public QObject {
    Q_OBJECT

private slots:
    void showsItsIcon();
};

// The icon is the warning picture, not an empty button.
void ClosePromptTest::showsItsIcon()
{
    Application::applyStyleSheet(QStringLiteral(LEXVANE_PROGRAM_DIR "/Assets/QSS"));
    CloseFileMessageBox box(QStringLiteral("报告.ofd"), nullptr);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box, testwait::kStateTimeout));
    auto* icon = box.findChild<QToolButton*>(QStringLiteral("icon"));
    QVERIFY(icon);
    QCOMPARE(icon->size(), QSize(48, 48));

    // The orange pixels of the icon on the screen, once painted.
    QImage screen;
    int orange = 0;
    const auto iconPainted = [&] {
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QRect area(icon->mapToGlobal(QPoint(0, 0)), icon->size());
        orange = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = screen.pixelColor(x, y);
                if (c.red() > 200 && c.green() > 100 && c.green() < 200 && c.blue() < 80)
                    ++orange;
            }
        }
        return orange > 48 * 48 / 4;
    };
    const bool painted = QTest::qWaitFor(iconPainted, testwait::kStateTimeout);
    screen.copy(box.frameGeometry()).save(QStringLiteral("close-prompt.png")); // in the test's working folder
    QVERIFY2(painted, qPrintable(QString::number(orange)));
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    ClosePromptTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xvfb_closeprompt.moc"

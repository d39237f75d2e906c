// The two questions the window asks: at start-up when journals of documents not closed properly
// are found (its frame, buttons and answers), and before an unsaved document closes.
#include "dialogs/AutoSaveMessageBox.h"
#include "dialogs/CloseFileMessageBox.h"
#include "widgets/DialogBase.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

// The label that shows the text starting so.
QLabel* messageLabel(QWidget* box, const QString& start)
{
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text().startsWith(start))
            return label;
    }
    return nullptr;
}

// Every line of the label shows, inside the box.
bool showsWhole(QWidget* box, QLabel* label)
{
    // heightForWidth gives the height the wrapped text needs at the label's present width. The
    // label may sit in a nested widget, so its corner is mapped into the box before the rectangles
    // are compared.
    return label->height() >= label->heightForWidth(label->width())
        && box->rect().contains(QRect(label->mapTo(box, QPoint()), label->size()));
}

} // namespace

class PromptsTest : public QObject {
    Q_OBJECT

private slots:
    void autoSaveFrame();
    void autoSaveAnswers_data();
    void autoSaveAnswers();
    void closePromptShowsALongName();
    void discardQuestionShowsWhole_data();
    void discardQuestionShowsWhole();
};

void PromptsTest::autoSaveFrame()
{
    AutoSaveMessageBox box(nullptr);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box, testwait::kStateTimeout));
    // 520 x 170, grown as tall as its title bar, message and buttons need.
    QCOMPARE(box.width(), 520);
    QVERIFY(box.height() >= 170);
    // The minimum size hint counts only where it exceeds 170, so the expected height is exact
    // whatever font is in use.
    QCOMPARE(box.height(), qMax(170, box.minimumSizeHint().height()));

    auto* no = box.findChild<QPushButton*>(QStringLiteral("no"));
    auto* yes = box.findChild<QPushButton*>(QStringLiteral("yes"));
    QVERIFY(no && yes);
    QCOMPARE(no->text(), QStringLiteral("否"));
    QCOMPARE(yes->text(), QStringLiteral("是"));
    // Positions are mapped to the box because a button's own x() is relative to its parent widget.
    QVERIFY(no->mapTo(&box, QPoint()).x() < yes->mapTo(&box, QPoint()).x());

    auto* icon = box.findChild<QToolButton*>(QStringLiteral("icon"));
    QVERIFY(icon);
    QCOMPARE(icon->size(), QSize(48, 48));
    QBoxLayout* content = nullptr;
    // A widget does not tell which layout holds it, so the layouts are searched for the one that
    // contains the icon.
    for (QBoxLayout* layout : box.findChildren<QBoxLayout*>()) {
        if (layout->indexOf(icon) >= 0)
            content = layout;
    }
    QVERIFY(content);
    QCOMPARE(content->direction(), QBoxLayout::LeftToRight);
    QCOMPARE(content->spacing(), 30);
    // The top and bottom margins are the heights of the title bar and the button bar plus 20
    // pixels, which keeps the message clear of both.
    QCOMPARE(content->contentsMargins(),
             QMargins(30, box.titleBarHeight() + 20, 30, box.buttonBarHeight() + 20));

    QLabel* text = messageLabel(&box, QStringLiteral("QuorvelOFD已经恢复"));
    QVERIFY(text);
    QCOMPARE(text->maximumWidth(), 440);
    QVERIFY(text->wordWrap());
    // The whole message shows between the title and the buttons.
    QVERIFY(showsWhole(&box, text));
}

void PromptsTest::autoSaveAnswers_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("no") << "no" << int(AutoSaveMessageBox::No);
    QTest::newRow("yes") << "yes" << int(AutoSaveMessageBox::Yes);
    // Closed any other way, the journals wait for the next start.
    QTest::newRow("close button") << "closeBtn" << int(AutoSaveMessageBox::Close);
    QTest::newRow("escape") << "escape" << int(AutoSaveMessageBox::Close);
}

void PromptsTest::autoSaveAnswers()
{
    QFETCH(QString, how);
    QFETCH(int, result);
    AutoSaveMessageBox box(nullptr);
    // exec() blocks, so the answer is queued first and runs once the box's own event loop has
    // started. Looking for the base class QAbstractButton finds the push buttons and the close
    // button alike.
    QTimer::singleShot(0, &box, [&box, how] {
        if (how == QLatin1String("escape"))
            QTest::keyClick(&box, Qt::Key_Escape);
        else if (auto* button = box.findChild<QAbstractButton*>(how))
            button->click();
    });
    QCOMPARE(box.exec(), result);
}

// A long name wraps in the text column and the box grows to show all of it.
void PromptsTest::closePromptShowsALongName()
{
    // Four characters 30 times and the extension make 124 characters without a space, so the
    // wrapping cannot rely on word gaps.
    const QString name = QStringLiteral("季度报告").repeated(30) + QStringLiteral(".ofd");
    CloseFileMessageBox box(name, nullptr);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box, testwait::kStateTimeout));
    QCOMPARE(box.width(), 465);
    QLabel* text = messageLabel(&box, QStringLiteral("你要在关闭前保存"));
    QVERIFY(text);
    QVERIFY(text->text().contains(name));
    QVERIFY(text->width() <= 450);
    QVERIFY(showsWhole(&box, text));
    QVERIFY(box.height() > 220);
}

void PromptsTest::discardQuestionShowsWhole_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("answer");
    QTest::newRow("one") << QStringList{QStringLiteral("合同.ofd")} << int(MessageBoxBase::No);
    QStringList many;
    // Numbers the files 1 to 7, so the names differ in a single character.
    for (int i = 0; i < 7; ++i)
        many << QStringLiteral("二〇二六年第%1季度财务报告（定稿）.pdf").arg(i + 1);
    QTest::newRow("seven long names") << many << int(MessageBoxBase::Yes);
}

// The question before the backups go: every line of its text and both answers show.
void PromptsTest::discardQuestionShowsWhole()
{
    // confirmDiscard builds and runs its own box and returns only the answer. A repeating timer
    // therefore looks for the active modal widget, notes what it shows and presses a button; the
    // checks wait until the call has returned.
    QFETCH(QStringList, names);
    QFETCH(int, answer);
    QString seen;
    QString fit;
    QStringList shown;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible())
            return;
        // Stops before the click, so the box is examined once and the list of shown buttons is not
        // filled twice.
        timer.stop();
        if (QLabel* text = messageLabel(box, QStringLiteral("删除备份后"))) {
            seen = text->text();
            if (!showsWhole(box, text))
                fit = QStringLiteral("%1 of %2 pixels in %3x%4")
                          .arg(text->height())
                          .arg(text->heightForWidth(text->width()))
                          .arg(box->width())
                          .arg(box->height());
        }
        QPushButton* chosen = nullptr;
        for (QPushButton* button : box->findChildren<QPushButton*>()) {
            // A button that is hidden or cut off by the box's edge is not counted, so the
            // comparison of the shown texts fails for it.
            if (!button->isVisible() || !box->rect().contains(QRect(button->mapTo(box, QPoint()), button->size())))
                continue;
            shown << button->text();
            // The wanted answer is found by the text of its button: 删除 for Yes, 保留 for No.
            if (button->text() == (answer == MessageBoxBase::Yes ? QStringLiteral("删除") : QStringLiteral("保留")))
                chosen = button;
        }
        // Without the wanted button the box is closed all the same, as confirmDiscard returns only
        // when its box is done.
        if (chosen)
            chosen->click();
        else
            box->close();
    });
    timer.start(20);
    const bool discarded = AutoSaveMessageBox::confirmDiscard(names, nullptr);
    QVERIFY(seen.contains(names.first()));
    QVERIFY2(fit.isEmpty(), qPrintable(fit));
    // The order matters too: the keeping answer comes before the deleting one.
    QCOMPARE(shown, (QStringList{QStringLiteral("保留"), QStringLiteral("删除")}));
    QCOMPARE(discarded, answer == MessageBoxBase::Yes);
}

QTEST_MAIN(PromptsTest)
#include "tst_prompts.moc"

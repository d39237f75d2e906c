/*
 * Exercises the message boxes, the text and password prompts and the two progress dialogs through
 * what a user meets: button texts, labels, sizes and the codes they return. A blocking call such
 * as exec() or question() is preceded by a whenModalShown handler, which answers the box from
 * inside its event loop; what the handler learns comes back through captured variables. Several
 * geometry tests show the box without blocking and wait until it is exposed before measuring.
 * Helpers at the top find widgets by exact text, size or style sheet, so a change to those in the
 * dialogs breaks the lookups as well.
 */
#include "WidgetTestSupport.h"

#include "dialogs/StandardMessageBox.h"
#include "widgets/DialogDocumentPrompts.h"
#include "widgets/MessageBoxes.h"
#include "widgets/ProgressDialog.h"
#include "widgets/RecoverProgressDialog.h"
#include "widgets/TextInputDialog.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <memory>

namespace {
// Searches nested children too and returns the first match, or null. The whole text counts,
// shortcut suffix included, so "否" does not find "否(N)".
QPushButton* buttonWithText(QWidget* w, const QString& text)
{
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// The bounds of what the box's 48 x 48 icon draws (pixels not white).
QRect drawnIconBounds(DialogBase* box)
{
    for (QLabel* label : box->findChildren<QLabel*>()) {
        // The icon label is recognised by its size alone, so the box has to be laid out before
        // this helper is called.
        if (label->size() != QSize(48, 48))
            continue;
        // grab() renders the label as painted, so this measures what is seen and not the source
        // pixmap.
        const QImage image = label->grab().toImage();
        // Starts null; uniting a null rectangle with a pixel gives that pixel, so the bounds grow
        // from the first dark one. With nothing darker than gray 235 the result stays null, the
        // same as when no label has the right size.
        QRect bounds;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 235)
                    bounds |= QRect(x, y, 1, 1);
        return bounds;
    }
    return QRect();
}

// The title is recognised by its exact style sheet string. If that string changes in the dialogs,
// this returns a null string and the title comparisons fail.
QString titleOf(DialogBase* d)
{
    for (QLabel* l : d->findChildren<QLabel*>()) {
        if (l->styleSheet() == QLatin1String("font-size: 14px; color: #333;"))
            return l->text();
    }
    return QString();
}
} // namespace

// Many expected codes are written as plain numbers, so renumbering them in the dialogs fails here;
// a comparison with the enumerators' own names would not notice.
class MessageBoxesTest : public QObject {
    Q_OBJECT
private slots:
    // Sizes and wrapped text heights can depend on the style sheet, so it is applied before each
    // run, data rows included.
    void init() { applyWidgetStyleSheet(); }

    void tipMessageBox()
    {
        TipMessageBox box(QStringLiteral("打开文件失败, 文件格式错误"), nullptr);
        QCOMPARE(box.size(), QSize(465, 180));
        QCOMPARE(titleOf(&box), QStringLiteral("QuorvelOFD"));
        QPushButton* ok = buttonWithText(&box, QStringLiteral("知道了"));
        QVERIFY(ok);
        QCOMPARE(box.findChildren<QPushButton*>().size(), 1);
        QVERIFY(box.findChild<QLabel*>() != nullptr);
        bool textShown = false;
        // The flag gathers over the labels, which include the title; one and the same label must
        // have both the exact text and word wrap.
        for (QLabel* l : box.findChildren<QLabel*>())
            textShown |= l->text() == QStringLiteral("打开文件失败, 文件格式错误") && l->wordWrap();
        QVERIFY(textShown);

        whenModalShown<TipMessageBox>([](TipMessageBox* b) { buttonWithText(b, QStringLiteral("知道了"))->click(); });
        QCOMPARE(box.exec(), int(DialogBase::Yes));
    }

    void tipInformationReturnsWhenClosed()
    {
        // information() builds and runs its own box, so the handler is the way to reach it. If no
        // box appears, seen stays false and the test fails.
        bool seen = false;
        whenModalShown<TipMessageBox>([&seen](TipMessageBox* b) {
            seen = titleOf(b) == QStringLiteral("QuorvelOFD");
            QTest::keyClick(b, Qt::Key_Escape);
        });
        TipMessageBox::information(QStringLiteral("文档已经打开了"));
        QVERIFY(seen);
    }

    void question_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("expected");
        // With the argument order used below, the first text gives 0x10000 and the second 0x4000.
        // Escape and the title bar share a third value, so a dismissed question cannot be taken
        // for an answer.
        QTest::newRow("first button") << "first" << 0x10000;
        QTest::newRow("second button") << "second" << 0x4000;
        QTest::newRow("escape") << "escape" << 0x00200000;
        QTest::newRow("title bar close") << "close" << 0x00200000;
    }

    void question()
    {
        QFETCH(QString, action);
        QFETCH(int, expected);
        whenModalShown<WarningMessageBox>([action](WarningMessageBox* b) {
            QCOMPARE(titleOf(b), QStringLiteral("提示"));
            if (action == "first")
                buttonWithText(b, QStringLiteral("否(N)"))->click();
            else if (action == "second")
                buttonWithText(b, QStringLiteral("是(Y)"))->click();
            else if (action == "escape")
                QTest::keyClick(b, Qt::Key_Escape);
            else
                b->findChild<QToolButton*>(QStringLiteral("closeBtn"))->click();
        });
        QCOMPARE(WarningMessageBox::question(QStringLiteral("提示"), QStringLiteral("确定吗?"), QStringLiteral("否(N)"),
                                             QStringLiteral("是(Y)"), nullptr),
                 expected);
    }

    void standardQuestion_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("expected");
        QTest::newRow("是") << "yes" << 0x4000;
        QTest::newRow("否") << "no" << 0x10000;
        // The key goes to the box and not to a button, so this row checks that yes is the default
        // answer.
        QTest::newRow("enter answers yes") << "enter" << 0x4000;
        QTest::newRow("escape") << "escape" << 0x00200000;
        QTest::newRow("title bar close") << "close" << 0x00200000;
    }

    void standardQuestion()
    {
        QFETCH(QString, action);
        QFETCH(int, expected);
        // Unlike question(), this box is built by the test itself, so its size can be checked
        // before exec() runs it. Yes, no and dismissal give the same three numbers as there.
        StandardMessageBox box(QStringLiteral("确认要删除吗？"), nullptr);
        QCOMPARE(box.size(), QSize(465, 180));
        whenModalShown<StandardMessageBox>([action](StandardMessageBox* b) {
            QCOMPARE(titleOf(b), QStringLiteral("QuorvelOFD"));
            if (action == "yes")
                buttonWithText(b, QStringLiteral("是"))->click();
            else if (action == "no")
                buttonWithText(b, QStringLiteral("否"))->click();
            else if (action == "enter")
                QTest::keyClick(b, Qt::Key_Return);
            else if (action == "escape")
                QTest::keyClick(b, Qt::Key_Escape);
            else
                b->findChild<QToolButton*>(QStringLiteral("closeBtn"))->click();
        });
        QCOMPARE(box.exec(), expected);
    }

    void standardQuestionWrapsALongText()
    {
        // Six copies make 90 characters. At no more than 450 pixels wide, a single line would
        // leave 5 pixels for each, so the text has to wrap.
        const QString text = QStringLiteral("您确定要从列表中删除所有项吗？").repeated(6);
        StandardMessageBox box(text, nullptr);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box, testwait::kStateTimeout));
        QLabel* label = nullptr;
        for (QLabel* l : box.findChildren<QLabel*>()) {
            if (l->text() == text)
                label = l;
        }
        QVERIFY(label);
        QVERIFY(label->wordWrap());
        // Size limits alone are not enough, since a label of 450 x 100 could still hang over an
        // edge. The last check therefore maps the label's corner into box coordinates and tests
        // the whole rectangle.
        QVERIFY(label->width() <= 450);
        QVERIFY(label->height() <= 100);
        // All of it stays inside the box.
        QVERIFY(box.rect().contains(QRect(label->mapTo(&box, QPoint()), label->size())));
    }

    void tipShowsEveryLineOfALongReport()
    {
        QStringList lines;
        for (int i = 0; i < 18; ++i)
            lines << QStringLiteral("      证书列表信息：C = CN, OU = 第%1行的一段较长的文字，需要折行显示").arg(i);
        // The newlines give hard breaks, and lines too long for the label add wrapped ones, so the
        // height needed is not simply 18 text lines.
        const QString text = lines.join(QLatin1Char('\n'));
        TipMessageBox box(text, nullptr);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box, testwait::kStateTimeout));
        QLabel* label = nullptr;
        for (QLabel* l : box.findChildren<QLabel*>()) {
            if (l->text() == text)
                label = l;
        }
        QVERIFY(label);
        // heightForWidth() is the height the wrapped text needs at the width the label really got.
        // A smaller label would cut off part of the report.
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        // Above the button bar.
        QPushButton* ok = buttonWithText(&box, QStringLiteral("知道了"));
        // Both points are in box coordinates. (0, height) is the row just past the label, so
        // touching the button's top passes and one row of overlap fails.
        QVERIFY(label->mapTo(&box, QPoint(0, label->height())).y() <= ok->mapTo(&box, QPoint()).y());
    }

    void questionButtonsStandRightAligned()
    {
        WarningMessageBox box(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("否(N)"), QStringLiteral("是(Y)"),
                              nullptr);
        // Wider and lower than the 465 x 180 of the tip and standard boxes; the right-edge sum
        // below relies on this width.
        QCOMPARE(box.size(), QSize(500, 170));
        box.show();
        QPushButton* first = buttonWithText(&box, QStringLiteral("否(N)"));
        QPushButton* second = buttonWithText(&box, QStringLiteral("是(Y)"));
        // Right alignment does not reverse the order: the first text still stands to the left, and
        // the second button ends at x 460.
        QVERIFY(first->mapTo(&box, QPoint()).x() < second->mapTo(&box, QPoint()).x());
        // Right margin of the bar (30) plus the shadow margin (10).
        QCOMPARE(second->mapTo(&box, QPoint()).x() + second->width(), 500 - 10 - 30);
    }

    void warning_data()
    {
        QTest::addColumn<bool>("press");
        QTest::addColumn<int>("expected");
        // The single button gives the code that question() gives for its second button, and Escape
        // gives the same dismissal code as there.
        QTest::newRow("button") << true << 0x4000;
        QTest::newRow("escape") << false << 0x00200000;
    }

    void warning()
    {
        QFETCH(bool, press);
        QFETCH(int, expected);
        whenModalShown<WarningMessageBox>([press](WarningMessageBox* b) {
            if (press)
                buttonWithText(b, QStringLiteral("好的"))->click();
            else
                QTest::keyClick(b, Qt::Key_Escape);
        });
        QCOMPARE(WarningMessageBox::warning(QStringLiteral("QuorvelOFD"), QStringLiteral("请稍候"), QStringLiteral("好的")),
                 expected);
    }

    // Boxes stand in the middle of their parent's window, of the active window without a
    // parent, not at the screen's corner, and keep inside the screen.
    void boxIsCentredOnItsWindow_data()
    {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("window");
        // The coordinates are not compared: a non-null value such as (-1, -1) just selects the
        // corner check in place of the centre check.
        QTest::addColumn<QPoint>("centre"); // null: the window's centre
        QTest::newRow("no parent, the active window") << "none" << QRect(180, 90, 560, 420) << QPoint();
        QTest::newRow("a widget inside the window") << "child" << QRect(180, 90, 560, 420) << QPoint();
        QTest::newRow("the window itself") << "window" << QRect(180, 90, 560, 420) << QPoint();
        // Past the screen's right and bottom edges: the box keeps inside.
        QTest::newRow("window at the screen's corner") << "child" << QRect(600, 450, 400, 300) << QPoint(-1, -1);
    }

    void boxIsCentredOnItsWindow()
    {
        QFETCH(QString, parent);
        QFETCH(QRect, window);
        QFETCH(QPoint, centre);
        // Another window, shown first, is not where a parentless box goes.
        QWidget other;
        other.setGeometry(0, 0, 150, 100);
        other.show();
        QWidget main;
        main.setGeometry(window);
        auto* inside = new QWidget(&main);
        inside->setGeometry(10, 10, 100, 100);
        main.show();
        // A box without a parent goes by the active window, so the test waits until main is
        // active; before that, other could still hold that role.
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main, testwait::kStateTimeout));
        // The inner widget stands for its window, so the box must centre on main and not on the
        // 100 x 100 child.
        QWidget* owner = parent == QLatin1String("child") ? inside : parent == QLatin1String("window") ? &main : nullptr;
        WarningMessageBox box(QStringLiteral("删除页面"), QStringLiteral("你确定要删除页面吗？"), QStringLiteral("否"),
                              QStringLiteral("删除"), owner);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box, testwait::kStateTimeout));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(screen.contains(box.geometry()), qPrintable(QStringLiteral("%1,%2").arg(box.x()).arg(box.y())));
        if (centre.isNull()) {
            // QRect::center() rounds to whole pixels: a window at (180, 90) of 560 x 420 has its
            // middle at (459, 299). The x and y differences together may come to 2 pixels.
            const QPoint offset = box.geometry().center() - main.geometry().center();
            QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
        } else {
            // Centred on the window at (600, 450) of 400 x 300, the 500 x 170 box would reach x
            // 1050 and y 685. On a screen smaller than that both ways, it is pushed back until its
            // corner meets the screen's.
            QCOMPARE(box.geometry().bottomRight(), screen.bottomRight());
        }
    }

    // Each box draws one icon, not a strip of several.
    void boxDrawsOneIcon_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("tip") << "tip";
        QTest::newRow("warning") << "warning";
        QTest::newRow("question (clearing the history)") << "question";
    }

    void boxDrawsOneIcon()
    {
        QFETCH(QString, kind);
        // Held through the common base so the three kinds share the steps below. A kind other than
        // "tip" or "warning" builds the StandardMessageBox.
        std::unique_ptr<DialogBase> box;
        if (kind == QLatin1String("tip"))
            box = std::make_unique<TipMessageBox>(QStringLiteral("文档已经打开了"), nullptr);
        else if (kind == QLatin1String("warning"))
            box = std::make_unique<WarningMessageBox>(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("好的"), nullptr);
        else
            box = std::make_unique<StandardMessageBox>(QStringLiteral("您确定要从列表中删除所有项吗？"), nullptr);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get(), testwait::kStateTimeout));
        const QRect bounds = drawnIconBounds(box.get());
        // Fails when no label has the icon's size or when it draws nothing dark, so the shape
        // check below has real bounds to work on.
        QVERIFY(bounds.isValid());
        // A strip squeezed into 48 x 48 comes out wide and low: three square icons side by side
        // would be about 16 high, under the 32 required. The ratio catches a drawing that is tall
        // enough but too wide; at height 33 the width may be at most 44.
        QVERIFY2(bounds.height() >= 32 && bounds.width() <= bounds.height() * 4 / 3,
                 qPrintable(QStringLiteral("%1 x %2").arg(bounds.width()).arg(bounds.height())));
    }

    void boxSurvivesItsParentGoing()
    {
        // On the heap because the timer deletes it; the test must not touch it once question() has
        // returned.
        auto* parent = new QWidget;
        parent->show();
        // The timer fires while question() is blocking, so the parent goes while the box is up.
        // The call must still return, with the same code as a dismissed box.
        QTimer::singleShot(50, parent, [parent] { delete parent; });
        QCOMPARE(WarningMessageBox::question(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("否"),
                                             QStringLiteral("是"), parent),
                 0x00200000);
    }

    void textInput_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("confirmed");
        // The button and Enter give one code, and isConfirmed() is true for that code. Cancel has
        // a code of its own, apart from Escape and the close button, though none of these three
        // counts as confirmed.
        QTest::newRow("confirm") << "ok" << 0x02000000 << true;
        QTest::newRow("enter in the line") << "enter" << 0x02000000 << true;
        QTest::newRow("cancel") << "cancel" << 0x00400000 << false;
        QTest::newRow("escape") << "escape" << 0x00200000 << false;
        QTest::newRow("title bar close") << "close" << 0x00200000 << false;
    }

    void textInput()
    {
        QFETCH(QString, action);
        QFETCH(int, expected);
        QFETCH(bool, confirmed);
        TextInputDialog dialog(QStringLiteral("请输入密码"), nullptr);
        QCOMPARE(dialog.size(), QSize(400, 200));
        // Password echo changes what the line draws, not the text it holds, so the typed word can
        // still be compared at the end.
        dialog.lineEdit()->setEchoMode(QLineEdit::Password);
        whenModalShown<TextInputDialog>([action](TextInputDialog* d) {
            // Typed before the action is chosen, so the cancelled and dismissed rows also have
            // text to keep.
            QTest::keyClicks(d->lineEdit(), QStringLiteral("secret"));
            if (action == "ok")
                buttonWithText(d, QStringLiteral("确定"))->click();
            else if (action == "enter")
                QTest::keyClick(d->lineEdit(), Qt::Key_Return);
            else if (action == "cancel")
                buttonWithText(d, QStringLiteral("取消"))->click();
            else if (action == "escape")
                QTest::keyClick(d, Qt::Key_Escape);
            else
                d->findChild<QToolButton*>(QStringLiteral("closeBtn"))->click();
        });
        QCOMPARE(dialog.exec(), expected);
        QCOMPARE(dialog.isConfirmed(), confirmed);
        // The text stays what was typed, whichever way the dialog ended.
        QCOMPARE(dialog.text(), QStringLiteral("secret"));
    }

    // A document's password prompt: the given title, hidden input that takes the keys at once
    // (typed where the focus is), Enter confirms; after a wrong password it says so.
    void documentPasswordPrompt_data()
    {
        QTest::addColumn<bool>("wrong");
        QTest::newRow("first") << false;
        QTest::newRow("after a wrong password") << true;
    }

    void documentPasswordPrompt()
    {
        QFETCH(bool, wrong);
        // Filled by reference from the handler, because askPassword() runs its own dialog and
        // hands back just the answer and the password.
        QStringList labels;
        bool hidden = false;
        whenModalShown<TextInputDialog>([&](TextInputDialog* d) {
            for (QLabel* label : d->findChildren<QLabel*>()) {
                // Hidden labels are left out, since an error label may exist without being shown.
                // Counting it would spoil the check that the first prompt has no error.
                if (!label->isHidden() && !label->text().isEmpty())
                    labels << label->text();
            }
            hidden = d->lineEdit()->echoMode() == QLineEdit::Password;
            // Typing into whichever widget has the focus proves that the input is ready at once.
            // With the focus elsewhere or absent, the line stays empty and the password comparison
            // fails.
            if (d->focusWidget())
                QTest::keyClicks(d->focusWidget(), QStringLiteral("secret"));
            // Key_Enter is the keypad's key; textInput() covers Key_Return.
            QTest::keyClick(d->lineEdit(), Qt::Key_Enter);
        });
        DialogDocumentPrompts prompts;
        QString password;
        // True means the prompt was confirmed, and the typed text comes out through the pointer.
        QVERIFY(prompts.askPassword(QStringLiteral("QuorvelOFD"), wrong, &password));
        QCOMPARE(password, QStringLiteral("secret"));
        QVERIFY(hidden);
        QVERIFY(labels.contains(QStringLiteral("QuorvelOFD")));
        // Works both ways: the message must be there after a wrong password and must be absent the
        // first time.
        QCOMPARE(labels.contains(QStringLiteral("密码错误，请重新输入")), wrong);
    }

    void textInputError()
    {
        TextInputDialog dialog(QStringLiteral("请输入密码"), nullptr);
        dialog.showError(QStringLiteral("密码错误"));
        QLabel* error = nullptr;
        for (QLabel* l : dialog.findChildren<QLabel*>())
            if (l->text() == QStringLiteral("密码错误"))
                error = l;
        QVERIFY(error);
        QCOMPARE(error->styleSheet(), QStringLiteral("color: red; font-size: 13px;"));
        // The dialog is not shown in this test, so isVisible() would be false for the label
        // whatever showError() did. isHidden() tells whether the label itself is hidden.
        QVERIFY(!error->isHidden());
    }

    void progressDialogHintIsElided()
    {
        // 200 characters in 415 pixels would leave about 2 pixels each, so the hint is sure to be
        // shortened.
        const QString hint = QString(200, QChar(0x6253));
        ProgressDialog dialog(QStringLiteral("打印"), hint, nullptr);
        QCOMPARE(dialog.size(), QSize(480, 196));
        auto* label = dialog.findChild<QLabel*>(QStringLiteral("hint"));
        QVERIFY(label);
        // The expected text is computed with the label's own font, so it does not depend on which
        // font the machine has. 0x2026, checked next, is the ellipsis character that elidedText()
        // appends.
        QCOMPARE(label->text(), QFontMetrics(label->font()).elidedText(hint, Qt::ElideRight, 415));
        QVERIFY(label->text().endsWith(QChar(0x2026)));
    }

    void progressDialogCounter()
    {
        ProgressDialog dialog(QStringLiteral("打印"), QStringLiteral("正在打印"), nullptr);
        QLabel* counter = nullptr;
        // The counter is found by its starting text, so the search must come before the values
        // change it. The pointer stays good afterwards, while the text turns into value and
        // maximum, such as 3 / 10.
        for (QLabel* l : dialog.findChildren<QLabel*>())
            if (l->text() == QStringLiteral("0%"))
                counter = l;
        QVERIFY(counter);
        dialog.setRange(0, 10);
        dialog.setValue(3);
        QCOMPARE(counter->text(), QStringLiteral("3 / 10"));
        QCOMPARE(dialog.findChild<QProgressBar*>()->value(), 3);
        dialog.setValue(10);
        QCOMPARE(counter->text(), QStringLiteral("10 / 10"));
    }

    void progressDialogCancel()
    {
        ProgressDialog dialog(QStringLiteral("打印"), QStringLiteral("正在打印"), nullptr);
        dialog.show();
        auto* cancel = dialog.findChild<QToolButton*>(QStringLiteral("cancelBtn"));
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("取消"));
        // Anchored to the bottom-right corner, 30 pixels from the right edge and 20 from the
        // bottom. The button's own size is taken off, so a wider button reaches further left.
        QCOMPARE(cancel->pos(), QPoint(480 - 30 - cancel->width(), 196 - 20 - cancel->height()));
        // Starts true so that a signal that never arrives cannot pass for a false flag. canceled
        // is emitted before the flag is set: a slot that asks isCanceled() is told false, and the
        // answer is true once click() has returned.
        bool flagAtSignal = true;
        connect(&dialog, &ProgressDialog::canceled, [&] { flagAtSignal = dialog.isCanceled(); });
        QSignalSpy spy(&dialog, &ProgressDialog::canceled);
        cancel->click();
        QCOMPARE(spy.count(), 1);
        QVERIFY(!flagAtSignal);
        QVERIFY(dialog.isCanceled());
        QVERIFY(!dialog.isVisible());
        // The flag survives the hiding and is cleared by the next show(), so it has to be read
        // before the dialog is shown again.
        dialog.show();
        QVERIFY(!dialog.isCanceled());
    }

    void recoverClosesAfterMinimumTime()
    {
        RecoverProgressDialog dialog(QStringLiteral("文件恢复中"), nullptr);
        QCOMPARE(dialog.size(), QSize(430, 160));
        QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("title")));
        dialog.setRange(0, 3);
        // Sets the minimum display time. The test's own clock starts slightly later, which is why
        // the last check accepts 550 in place of 600.
        dialog.startTiming(600);
        dialog.show();
        QElapsedTimer clock;
        clock.start();
        // Steps add up: 2 of 3 leaves the dialog open, and the third one fills the range.
        dialog.advance(1);
        dialog.advance(1);
        QVERIFY(dialog.isVisible());
        dialog.advance(1);
        // Full, but the minimum display time has not passed yet.
        QTest::qWait(200);
        // A slow machine may spend far longer than 200 ms in the wait, and then the dialog may
        // rightly be gone. So visibility is checked just while about 100 ms of the minimum time is
        // still left.
        if (clock.elapsed() < 500)
            QVERIFY(dialog.isVisible());
        // Polls while processing events, which lets a delayed close happen.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), testwait::kStateTimeout);
        QVERIFY(clock.elapsed() >= 550);
    }

    void recoverEmptyRangeClosesAtOnce()
    {
        RecoverProgressDialog dialog(QStringLiteral("文件恢复中"), nullptr);
        // With an empty range, value 0 already counts as full. No minimum time is set here, so
        // there is none to wait for.
        dialog.setRange(0, 0);
        dialog.show();
        dialog.setValue(0);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), testwait::kStateTimeout);
    }

    // The cancel button, Escape and the close button only ask; the owner ends the dialog.
    void recoverCancelOnlyAsks_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel button") << "cancel";
        QTest::newRow("escape") << "escape";
        // This text doubles as the object name passed to findChild() in the test.
        QTest::newRow("close button") << "closeBtn";
    }

    void recoverCancelOnlyAsks()
    {
        QFETCH(QString, how);
        RecoverProgressDialog dialog(QStringLiteral("文件恢复中"), nullptr);
        dialog.setRange(0, 3);
        QSignalSpy asked(&dialog, &RecoverProgressDialog::cancelRequested);
        auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("cancel"));
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("取消"));
        dialog.show();
        // Asking twice must still give one signal. The cancel button is disabled after the first
        // click, so its second click() does nothing; with Escape the dialog itself has to absorb
        // the repeat.
        for (int i = 0; i < 2; ++i) {
            if (how == QLatin1String("escape"))
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else if (how == QLatin1String("closeBtn"))
                dialog.findChild<QToolButton*>(how)->click();
            else
                cancel->click();
        }
        QCOMPARE(asked.count(), 1);
        QVERIFY(dialog.isCancelRequested());
        QVERIFY(!cancel->isEnabled());
        QVERIFY(dialog.isVisible());
        dialog.finish();
        QVERIFY(!dialog.isVisible());
    }

    void recoverRunsModallyUntilFull()
    {
        RecoverProgressDialog dialog(QStringLiteral("文件恢复中"), nullptr);
        dialog.setRange(0, 2);
        int step = 0;
        // Parented to the dialog and started before exec(), the timer ticks inside the modal loop.
        // Two ticks fill the range of 2 and end the run; if a full range did not close the dialog,
        // exec() would go on blocking.
        auto* timer = new QTimer(&dialog);
        connect(timer, &QTimer::timeout, &dialog, [&] {
            ++step;
            dialog.advance(1);
        });
        timer->start(20);
        dialog.exec();
        // A further tick may slip in before the loop ends, so more than two steps is accepted.
        QCOMPARE(step >= 2, true);
    }
};

// This is a main() of its own, so these tests build into a separate program from the dialog base
// tests.
QTEST_MAIN(MessageBoxesTest)
#include "tst_messageboxes.moc"

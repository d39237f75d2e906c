/*
 * Drives the application through its widgets by sending mouse and key events, and finds what to
 * act on by the text shown. Because a modal dialog or menu can hold the caller in a loop of its
 * own, the helper objects work from timers that go on firing inside that loop, look up the window
 * now waiting for input and answer it. Such an object has to exist before the call that opens the
 * window and stops acting when it is destroyed. Other helpers report which windows are visible,
 * were shown or still exist.
 */
#include "AsAUser.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QWidgetAction>
#include <QtTest>

#include <algorithm>

namespace asauser {

namespace {

QString labelTexts(QWidget* window)
{
    QStringList texts;
    for (QLabel* label : window->findChildren<QLabel*>())
        texts << label->text();
    return texts.join(QLatin1Char('|'));
}

} // namespace

// The popup comes first because a menu opened from a modal dialog takes the input before the
// dialog does. Null when neither is open.
QWidget* waitingWindow()
{
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup;
    return QApplication::activeModalWidget();
}

void click(QWidget* widget)
{
    clickAt(widget, widget->rect().center());
}

void clickAt(QWidget* widget, const QPoint& point)
{
    // Each sent as the window system's events are, in a handling of its own (which QTest's
    // mouse functions skip). What the press opens may run its own loop and take the widget
    // along meanwhile.
    const QPointer<QWidget> guard(widget);
    QMouseEvent press(QEvent::MouseButtonPress, point, widget->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    // A widget destroyed by its own press gets no release.
    if (!guard)
        return;
    QMouseEvent release(QEvent::MouseButtonRelease, point, guard->mapToGlobal(point), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(guard, &release);
}

// The text must match exactly, including any mnemonic ampersand. Hidden buttons are passed over,
// and the first match wins.
QAbstractButton* button(QWidget* window, const QString& text)
{
    for (QAbstractButton* candidate : window->findChildren<QAbstractButton*>()) {
        if (candidate->isVisible() && candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

// An entry's own text takes precedence. Only a widget action without one is read from its default
// widget, by the first label that is not empty.
QString entryText(QAction* action)
{
    auto* shown = qobject_cast<QWidgetAction*>(action);
    if (!action->text().isEmpty() || !shown || !shown->defaultWidget())
        return action->text();
    for (QLabel* label : shown->defaultWidget()->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            return label->text();
    }
    return {};
}

bool pick(QMenu* menu, const QString& text, bool byKeyboard)
{
    const QList<QAction*> actions = menu->actions();
    const auto entry = std::find_if(actions.begin(), actions.end(),
                                    [&text](QAction* action) { return entryText(action) == text; });
    if (entry == actions.end())
        return false;
    if (!byKeyboard) {
        clickAt(menu, menu->actionGeometry(*entry).center());
        return true;
    }
    // Bounded by the number of entries, so an entry the Down key cannot reach ends in false and
    // not in an endless loop.
    for (int step = 0; step < actions.size() && menu->activeAction() != *entry; ++step)
        QTest::keyClick(menu, Qt::Key_Down);
    if (menu->activeAction() != *entry)
        return false;
    QTest::keyClick(menu, Qt::Key_Return);
    return true;
}

QStringList visibleWindows()
{
    QStringList names;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Tool tips are Qt's own, whoever asked for them.
        if (widget->isVisible() && widget->windowType() != Qt::ToolTip)
            names << QString::fromLatin1(widget->metaObject()->className());
    }
    // topLevelWidgets() promises no order, so sorting makes the result comparable. Two windows of
    // one class give two entries.
    names.sort();
    return names;
}

// Hidden windows count too, so this turns false only once they are destroyed, not merely closed.
bool anyPluginWindow()
{
    const QWidgetList widgets = QApplication::allWidgets();
    return std::any_of(widgets.begin(), widgets.end(),
                       [](QWidget* widget) { return widget->inherits("lexvane::plugin::MainWindow"); });
}

// The wait runs the event loop, which lets the Answerer's timer fire meanwhile. False means a
// window was still there at the timeout.
bool answerUntilGone(const QString& answer)
{
    const Answerer user(answer);
    return QTest::qWaitFor([] { return !anyPluginWindow(); }, testwait::kStateTimeout);
}

// Acts once, on the first waiting window that matches. A given className decides alone and text is
// then ignored; the bare pointer is kept, so the string must outlive this object.
OnBox::OnBox(const QString& text, const QString& answer, std::function<void()> action, const char* className)
{
    QObject::connect(&m_timer, &QTimer::timeout, [this, text, answer, action, className] {
        QWidget* window = waitingWindow();
        if (m_done || !window)
            return;
        if (className ? !window->inherits(className) : !labelTexts(window).contains(text))
            return;
        // Set before action() runs, so no tick during or after it can start it again.
        m_done = true;
        // The action may close or delete the window, which is then left alone.
        const QPointer<QWidget> guard(window);
        action();
        auto* dialog = qobject_cast<QDialog*>(guard.data());
        if (!dialog || !dialog->isVisible())
            return;
        if (QAbstractButton* choice = answer.isEmpty() ? nullptr : button(dialog, answer))
            choice->click();
        else
            dialog->reject();
    });
    m_timer.start(20);
}

// Unlike OnBox this goes on answering, one matching window after another, with Escape where the
// button is missing.
Answerer::Answerer(const QString& answer, const QString& text)
{
    QObject::connect(&m_timer, &QTimer::timeout, [this, answer, text] {
        QWidget* window = waitingWindow();
        if (!window || !window->isVisible() || !labelTexts(window).contains(text))
            return;
        // Read before answering, since the answer may destroy the window.
        m_texts << labelTexts(window);
        if (QAbstractButton* choice = button(window, answer))
            click(choice);
        else
            QTest::keyClick(window, Qt::Key_Escape);
    });
    m_timer.start(20);
}

ShownWindows::ShownWindows()
{
    qApp->installEventFilter(this);
}

ShownWindows::~ShownWindows()
{
    // The application may have gone first, its filters with it.
    if (qApp)
        qApp->removeEventFilter(this);
}

// Installed on the application, it sees windows that open and vanish between two looks at
// visibleWindows(). Returning false lets every event go on to its receiver.
bool ShownWindows::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
        m_names << QString::fromLatin1(watched->metaObject()->className());
    return false;
}

// Keeps a forgotten dialog from blocking a test for good. After the first timeout it sends Escape
// every 20 ms, so stacked windows are closed one by one, and m_fired records that it had to step
// in.
GiveUp::GiveUp()
{
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        m_fired = true;
        m_timer.setInterval(20);
        if (QWidget* window = waitingWindow())
            QTest::keyClick(window, Qt::Key_Escape);
    });
    m_timer.start(testwait::kStateTimeout);
}

} // namespace asauser

/*
 * Builds the title strip and ties its buttons to the window. The constructor lays out the row,
 * then connects the buttons and registers the strip with FramelessWindowHelper; afterwards an
 * event filter on the window keeps the maximize button in step with the window state. The button's
 * object name carries that state for the style, so a change means a new name and a fresh style
 * pass.
 */
#include "window/TitleBar.h"

#include "app/BuildVariant.h"
#include "widgets/Layouts.h"
#include "window/FramelessWindowHelper.h"
#include "window/QuickAccessBar.h"
#include "window/WindowContext.h"
#include "window/WindowShellResources.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace {

QPushButton* createWindowButton(const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    // A click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

TitleBar::TitleBar(WindowContext* window)
    : QFrame(window)
    , m_window(window)
{
    initWindowShellResources();
    auto* layout = new HBoxLayout(this, 8, QMargins(8, 0, 0, 0));

    auto* icon = new AppIconButton(this);
    auto* title = new QLabel(tr("QuorvelOFD"), this);
    title->setObjectName(QStringLiteral("title"));
    m_quickAccessBar = new QuickAccessBar(window, this);
    QPushButton* minimize = createWindowButton(QStringLiteral("minimize"), this);
    // The window may already be maximized, and no state change event would then come to correct
    // the name.
    m_maximizeButton = createWindowButton(
        window && window->isMaximized() ? QStringLiteral("restore") : QStringLiteral("maximize"), this);
    QPushButton* close = createWindowButton(QStringLiteral("close"), this);

    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(m_quickAccessBar);
    layout->addStretch();
    layout->addStretch();
    layout->addWidget(minimize);
    layout->addWidget(m_maximizeButton);
    layout->addWidget(close);
    // Inside a browser page the page owns the window: no window buttons, and the bar does not
    // follow the focus.
    const bool embedded = BuildVariant::isPlugin();
    if (embedded) {
        for (QPushButton* button : {minimize, m_maximizeButton, close})
            button->hide();
    }

    // Without a window the row is still built, but the three window buttons do nothing.
    if (!window)
        return;

    connect(minimize, &QPushButton::clicked, window, &QWidget::showMinimized);
    connect(m_maximizeButton, &QPushButton::clicked, window, [window] {
        if (window->isMaximized())
            window->showNormal();
        else
            window->showMaximized();
    });
    connect(close, &QPushButton::clicked, window, &QWidget::close);

    // windowHandle() is null until the native window exists, and this is the only place that
    // registers the strip, so that window has to come first.
    if (QWindow* handle = window->windowHandle()) {
        FramelessWindowHelper::setTitleBarWidget(handle, this);
        for (QPushButton* button : {minimize, m_maximizeButton, close})
            FramelessWindowHelper::setHitTestVisible(handle, button);
    }

    // The initial text stays until the window title first changes.
    connect(window, &QWidget::windowTitleChanged, title, &QLabel::setText);
    window->installEventFilter(this);
    if (!embedded)
        connect(window, &WindowContext::focusChanged, this, &QWidget::setEnabled);
}

TitleBar::~TitleBar() = default;

bool TitleBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::WindowStateChange) {
        m_maximizeButton->setObjectName(m_window->isMaximized() ? QStringLiteral("restore")
                                                                : QStringLiteral("maximize"));
        // A new object name alone does not make Qt apply the matching style rules; unpolish and
        // polish do.
        style()->unpolish(m_maximizeButton);
        style()->polish(m_maximizeButton);
    }
    // The event is only observed and still reaches the window.
    return QFrame::eventFilter(watched, event);
}

/*
 * Wires a row of title-bar buttons to the window's commands and command state. Each click calls a
 * WindowContext method through a member pointer, and signals from the window drive the enabled
 * states back. The constructor first puts the buttons into a disabled state that is valid without
 * a window, then reads the real state once and connects the signals that keep it current.
 * createToolButton is a free function that other code can use with its own layout and group.
 */
#include "window/QuickAccessBar.h"

#include "document/DocumentDetail.h"
#include "widgets/Layouts.h"
#include "window/FramelessWindowHelper.h"
#include "window/WindowContext.h"

#include <QButtonGroup>
#include <QToolButton>

QToolButton* createToolButton(const QString& text, const QString& objectName, std::function<void()> onClicked,
                              QBoxLayout* layout, QWidget* parent, QButtonGroup* group,
                              const QString& propertyName, const QVariant& propertyValue)
{
    auto* button = new QToolButton(parent);
    if (!objectName.isEmpty())
        button->setObjectName(objectName);
    if (!text.isEmpty())
        button->setText(text);
    // An empty function leaves the click unconnected. The button is also the receiver, so the
    // connection ends with it, and the lambda drops the checked argument.
    if (onClicked)
        QObject::connect(button, &QToolButton::clicked, button, [onClicked](bool) { onClicked(); });
    // The temporary byte array lives until the end of the statement, long enough for setProperty
    // to read the name.
    if (!propertyName.isEmpty())
        button->setProperty(propertyName.toUtf8().constData(), propertyValue);
    if (layout)
        layout->addWidget(button);
    if (group)
        group->addButton(button, -1);
    return button;
}

QuickAccessBar::QuickAccessBar(WindowContext* context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    auto* layout = new HBoxLayout(this, 0, 8);

    // Wraps a WindowContext method as a click function. The pointer is tested at click time, so
    // the open button, which stays enabled without a window, simply does nothing there.
    auto run = [this](void (WindowContext::*command)()) -> std::function<void()> {
        return [this, command] {
            if (m_context)
                (m_context->*command)();
        };
    };
    QToolButton* open = createToolButton(QString(), QStringLiteral("kOpen"), run(&WindowContext::openFile), layout, this);
    QToolButton* save = createToolButton(QString(), QStringLiteral("save"), run(&WindowContext::save), layout, this);
    QToolButton* undo = createToolButton(QString(), QStringLiteral("undo"), run(&WindowContext::undo), layout, this);
    QToolButton* redo = createToolButton(QString(), QStringLiteral("redo"), run(&WindowContext::redo), layout, this);
    open->setToolTip(tr("打开文件"));
    save->setToolTip(tr("保存"));
    undo->setToolTip(tr("撤销"));
    redo->setToolTip(tr("重做"));
    // This is the final state when there is no context, because the constructor returns early
    // below.
    save->setEnabled(false);
    undo->setEnabled(false);
    redo->setEnabled(false);

    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();

    if (!context)
        return;

    // The signals report later changes only, so the present state has to be read once.
    save->setEnabled(context->canSave());
    undo->setEnabled(context->canUndo());
    redo->setEnabled(context->canRedo());
    // Both signals lead to a fresh canSave query, so their own arguments need not agree on a
    // meaning.
    auto refreshSave = [context, save] { save->setEnabled(context->canSave()); };
    connect(context, &WindowContext::cleanChanged, this, refreshSave);
    connect(context, &WindowContext::canSaveChanged, this, refreshSave);
    connect(context, &WindowContext::canUndoChanged, undo, &QWidget::setEnabled);
    connect(context, &WindowContext::canRedoChanged, redo, &QWidget::setEnabled);
    // Another document brings its own save, undo and redo state, so all three are read again.
    connect(context, &WindowContext::activeDocumentChanged, this, [context, save, undo, redo] {
        save->setEnabled(context->canSave());
        undo->setEnabled(context->canUndo());
        redo->setEnabled(context->canRedo());
    });
    connect(context, &WindowContext::documentDeletePageFinished, this, [context, save](DocumentDetail* detail) {
        // Deleting pages in a background document must not enable saving for the one in front. The
        // first test keeps a null detail from matching when no document is active.
        if (context->activeDocument() && detail == context->activeDocument())
            save->setEnabled(true);
    });

    // Pressing a button never starts moving the window.
    if (QWindow* window = context->windowHandle()) {
        // Registration happens here and nowhere else in this class, so the window handle has to
        // exist before the bar is created.
        for (QToolButton* button : {open, save, undo, redo})
            FramelessWindowHelper::setHitTestVisible(window, button);
    }
}

QuickAccessBar::~QuickAccessBar() = default;

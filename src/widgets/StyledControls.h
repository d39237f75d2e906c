#pragma once

#include <QLineEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>

// Scroll bar that widens under the mouse ("normalScrollBar" / "fatScrollBar").
class StyledScrollBar : public QScrollBar {
    Q_OBJECT
public:
    StyledScrollBar(Qt::Orientation orientation, QWidget* parent);

protected:
    bool event(QEvent* event) override;
};

// Text edit whose context menu speaks Chinese.
class StyledTextEdit : public QTextEdit {
    Q_OBJECT
public:
    using QTextEdit::QTextEdit;

    // The standard context menu with its English entry names replaced.
    QMenu* createTranslatedContextMenu();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// Tool button with its own hover shadow and centred icon and text.
class StyledToolButton : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// Tool button that shows its tool tip just under itself.
class ToolButton : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;

protected:
    bool event(QEvent* event) override;
};

// Icon-only ToolButton with a style-sheet name, a tool tip and a fixed size.
ToolButton* makeIconToolButton(QWidget* parent, const QString& name, const QString& tip, const QSize& size);

class LineEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
};

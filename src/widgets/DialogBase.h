#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class MovableProxyWidget;

// Frameless modal dialog on a translucent window: a white card ("mainWidget") with a drop
// shadow, an optional title bar that drags the dialog and carries a close button, a content
// layout and an optional button bar. It keeps its own result code (a standard button value,
// Close at first), which exec() returns.
class DialogBase : public QDialog {
    Q_OBJECT
public:
    enum Code {
        Close = 0x00200000,
        Cancel = 0x00400000,
        Apply = 0x02000000,
        Yes = 0x00004000,
        No = 0x00010000,
    };

    DialogBase(int width, int height, QWidget* parent, bool titleBar);
    DialogBase(QWidget* parent, bool titleBar);
    ~DialogBase() override;

    // Shows text (plain, never markup) as the title.
    void setTitleText(const QString& text, Qt::Alignment alignment);
    int titleBarHeight() const;
    int buttonBarHeight() const;
    void setButtonBarHeight(int height);
    QPushButton* addButton(const QString& text, std::function<void()> onClick);

    // Stores the code that exec() returns; closes the dialog when closeNow is true.
    void done(int code, bool closeNow);
    int resultCode() const;
    int exec() override;

    void updateLayout();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The window the dialog belongs over takes the keys again.
    void hideEvent(QHideEvent* event) override;

    QWidget* m_mainWidget = nullptr;
    MovableProxyWidget* m_titleBar = nullptr;
    QHBoxLayout* m_titleLayout = nullptr;
    QBoxLayout* m_contentLayout = nullptr;
    QLabel* m_titleLabel = nullptr;
    QWidget* m_buttonBar = nullptr;
    QHBoxLayout* m_buttonLayout = nullptr;

private:
    void createTitleBar();
    void placeButtonBar();

    struct Private;
    std::unique_ptr<Private> d;
};

// Base of the message boxes: a DialogBase that always has a title bar.
class MessageBoxBase : public DialogBase {
    Q_OBJECT
public:
    MessageBoxBase(int width, int height, QWidget* parent);
    ~MessageBoxBase() override;

protected:
    // Adds a round button (primary or secondary look) that closes the box with code.
    QPushButton* addAnswerButton(const QString& text, int code, bool primary);
    // Lays out a 48x48 icon beside a wrapping message text in the content area. The text is
    // shown as plain text: messages carry file names, addresses and names from documents.
    void layoutMessageBody(QWidget* icon, QLabel* text, int verticalMargin);
    // Once the text is set: the box grows as tall as the text needs at the width it gets beside
    // the icon, so that every line shows.
    void fitMessageText(QWidget* icon, QLabel* text);
};

#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QList>
#include <QMargins>
#include <QTimer>

// The look of a toast.
struct ToastStyle {
    QFont font;
    int paddingLeft = 0;
    int paddingTop = 0;
    int paddingRight = 0;
    int paddingBottom = 0;
    double radiusX = 0.0;
    double radiusY = 0.0;
    QColor background;
    QColor textColor;

    void setPixelSize(int pixelSize) { font.setPixelSize(pixelSize); }
};

// One rounded, translucent notice bubble: a top-level tool-tip window that hides itself when
// its timer fires.
class ToastWidget : public QFrame {
    Q_OBJECT
public:
    explicit ToastWidget(QWidget* parent);
    ~ToastWidget() override;

    static ToastStyle defaultStyle();

    void showText(const QString& text, int msec, const ToastStyle& style);
    QTimer& hideTimer() { return m_hideTimer; }
    QString text() const { return m_text; }

signals:
    void timeout();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_hideTimer;
    QString m_text;
    ToastStyle m_style;
};

// The stack of toasts over one top-level window, centred on it, oldest on top.
class ToastLayout : public QObject {
    Q_OBJECT
public:
    ToastLayout(QWidget* owner, int spacing);
    ~ToastLayout() override;

    static void showToast(const QString& text, QWidget* widget, int msec, const ToastStyle& style);
    // The layout of a window, if it has one.
    static ToastLayout* find(QObject* window);

    void addToast(const QString& text, int msec, const ToastStyle& style);
    void relayout();
    QList<ToastWidget*> toasts() const { return m_toasts; }

private:
    QWidget* m_owner;
    QList<ToastWidget*> m_toasts;
    int m_spacing;
};

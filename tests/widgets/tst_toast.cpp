/*
 * Checks toasts and the save progress box on real widgets: a lone toast's size, the centred stack
 * a window's toasts form, the lookup of that stack, and a progress widget that reaches its
 * maximum. Toasts go in through ToastLayout::showToast, and the tests then fetch the window's
 * layout with find to read the list back. Each test builds its own windows, so the cases share no
 * widgets.
 */
#include "WidgetTestSupport.h"

#include "widgets/SaveProgressWidget.h"
#include "widgets/Toast.h"

#include <QFontMetrics>
#include <QProgressBar>

class ToastTest : public QObject {
    Q_OBJECT
private:
    static QRect globalRect(QWidget* w) { return QRect(w->pos(), w->size()); }

private slots:
    void toastSizeFollowsText()
    {
        const ToastStyle style = ToastWidget::defaultStyle();
        QCOMPARE(style.font.pixelSize(), 18);
        QCOMPARE(style.background, QColor(0x33, 0x33, 0x33, 0xCC));
        ToastWidget toast(nullptr);
        QVERIFY(!toast.isVisible());
        // Qt::ToolTip is made of several bits that other window types share, so the masked value
        // is compared with the whole of it.
        QVERIFY((toast.windowType() & Qt::ToolTip) == Qt::ToolTip);
        const QString text = QStringLiteral("当前页面: 3 / 12，一行不换行的较长提示文字");
        toast.showText(text, 2000, style);
        const QFontMetrics metrics(style.font);
        // The size is one line of text plus 60 across and 20 down: text 200 wide and 24 high gives
        // 260 x 44.
        QCOMPARE(toast.size(), QSize(metrics.horizontalAdvance(text) + 60, metrics.height() + 20));
        QVERIFY(toast.isVisible());
    }

    void stackCentresAndClosesUp()
    {
        QWidget window;
        window.setGeometry(100, 80, 800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, testwait::kStateTimeout));
        const ToastStyle style = ToastWidget::defaultStyle();

        // Only this toast is short-lived: it has to expire while the two 5000 ms ones remain, so
        // that the stack shrinks from three to two.
        ToastLayout::showToast(QStringLiteral("恢复文件失败"), &window, 300, style);
        ToastLayout::showToast(QStringLiteral("125%"), &window, 5000, style);
        ToastLayout::showToast(QStringLiteral("按Esc可退出全屏"), &window, 5000, style);
        ToastLayout* layout = ToastLayout::find(&window);
        QVERIFY(layout);
        QList<ToastWidget*> toasts = layout->toasts();
        QCOMPARE(toasts.size(), 3);

        // Toasts are placed in screen coordinates, hence mapToGlobal. With three toasts 44 high in
        // a window 600 high, total is 40 + 132 = 172, so the tops lie at 214, 278 and 342.
        auto checkStack = [&window](const QList<ToastWidget*>& list) {
            int total = 20 * (list.size() - 1);
            for (ToastWidget* t : list)
                total += t->height();
            int y = (window.height() - total) / 2;
            for (ToastWidget* t : list) {
                const QPoint expected = window.mapToGlobal(QPoint((window.width() - t->width()) / 2, y));
                QCOMPARE(t->pos(), expected);
                y += t->height() + 20;
            }
        };
        checkStack(toasts);
        QVERIFY(toasts[0]->pos().y() < toasts[1]->pos().y());

        // The QPointer turns null when the toast is destroyed, so the wait below does not end on a
        // toast that is merely hidden.
        QPointer<ToastWidget> first = toasts[0];
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), testwait::kStateTimeout);
        QCOMPARE(layout->toasts().size(), 2);
        checkStack(layout->toasts());

        // Resizing and re-laying keeps the stack centred.
        window.resize(1000, 700);
        layout->relayout();
        checkStack(layout->toasts());
    }

    void stackPerWindow()
    {
        QWidget a;
        // A grandchild of a: its toast has to join the stack of the top-level window, giving a two
        // toasts.
        auto* inner = new QWidget(new QWidget(&a));
        QWidget b;
        a.show();
        b.show();
        const ToastStyle style = ToastWidget::defaultStyle();
        ToastLayout::showToast(QStringLiteral("1"), &a, 5000, style);
        ToastLayout::showToast(QStringLiteral("2"), inner, 5000, style);
        ToastLayout::showToast(QStringLiteral("3"), &b, 5000, style);
        QCOMPARE(ToastLayout::find(&a)->toasts().size(), 2);
        QCOMPARE(ToastLayout::find(&b)->toasts().size(), 1);
    }

    void registryForgetsClosedWindows()
    {
        auto* window = new QWidget;
        window->show();
        ToastLayout::showToast(QStringLiteral("x"), window, 5000, ToastWidget::defaultStyle());
        QVERIFY(ToastLayout::find(window));
        // Taken before the delete; afterwards it serves as an address to look up and must not be
        // dereferenced.
        QObject* key = window;
        delete window;
        QVERIFY(!ToastLayout::find(key));
    }

    void saveProgressStaysVisible()
    {
        SaveProgressWidget widget(QStringLiteral("正在保存"), nullptr);
        QCOMPARE(widget.size(), QSize(420, 100));
        QVERIFY((widget.windowType() & Qt::ToolTip) == Qt::ToolTip);
        widget.setRange(0, 100);
        widget.show();
        // 150 lies beyond the range and 100 is its end; the bar has to finish on 100.
        widget.setValue(150);
        widget.setValue(100);
        // Gives a delayed hide the time to happen before visibility is checked.
        QTest::qWait(50);
        QVERIFY(widget.isVisible());
        QCOMPARE(widget.findChild<QProgressBar*>(QStringLiteral("bar"))->value(), 100);
    }
};

QTEST_MAIN(ToastTest)
#include "tst_toast.moc"

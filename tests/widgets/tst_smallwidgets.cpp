/*
 * Covers several small widgets: a list view that drops its selection on a click into empty space,
 * an item delegate, a page field and a page combo box. Focus events are sent directly to the page
 * field, which adds a page count to its text when it loses focus and removes it on return. The
 * combo box turns its text or index into a page set type and reports it by signal.
 */
#include "WidgetTestSupport.h"

#include "widgets/ExtractPageLineEdit.h"
#include "widgets/MutiSelectionListView.h"
#include "widgets/PageComboBox.h"
#include "widgets/PortalItemDelegate.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStringListModel>

namespace {
void sendFocus(QWidget* w, QEvent::Type type)
{
    QFocusEvent event(type, Qt::OtherFocusReason);
    QApplication::sendEvent(w, &event);
}
} // namespace

class SmallWidgetsTest : public QObject {
    Q_OBJECT
private slots:
    void listClickIntoEmptySpaceClearsSelection()
    {
        MutiSelectionListView view;
        QStringListModel model({QStringLiteral("a.txt"), QStringLiteral("b.png")});
        view.setModel(&model);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        // Tall enough to leave free space under the two rows, so the later click at y = 280 hits
        // no item.
        view.resize(200, 300);
        view.show();
        // Row rectangles and mouse positions are meaningful only once the window has been laid out
        // and shown.
        QVERIFY(QTest::qWaitForWindowExposed(&view, testwait::kStateTimeout));
        const QRect second = view.visualRect(model.index(1));
        // Item views receive mouse input on their viewport, and visualRect uses viewport
        // coordinates as well.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
        QCOMPARE(view.selectionModel()->selectedIndexes(), QModelIndexList{model.index(1)});
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 280));
        QVERIFY(view.selectionModel()->selectedIndexes().isEmpty());
    }

    void delegateEditorCoversTheCell()
    {
        PortalItemDelegate delegate;
        QLineEdit editor;
        QStyleOptionViewItem option;
        option.rect = QRect(10, 20, 104, 104);
        // Much smaller than the cell, so an editor sized to the icon instead of option.rect would
        // fail the comparison.
        option.decorationSize = QSize(32, 32);
        delegate.updateEditorGeometry(&editor, option, QModelIndex());
        QCOMPARE(editor.geometry(), QRect(10, 20, 104, 104));
    }

    void extractFieldFocus_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("afterFocusOut");
        QTest::addColumn<QString>("afterFocusIn");
        QTest::newRow("number") << "3" << "3/12" << "3";
        // An empty field falls back to page 1, and that 1 stays when focus returns.
        QTest::newRow("empty") << "" << "1/12" << "1";
        // Text that already has a slash is left alone on focus-out: it keeps its 5 even though the
        // field's count is 12.
        QTest::newRow("already with count") << "2/5" << "2/5" << "2";
        QTest::newRow("range") << "1-4" << "1-4/12" << "1-4";
    }

    void extractFieldFocus()
    {
        QFETCH(QString, text);
        QFETCH(QString, afterFocusOut);
        QFETCH(QString, afterFocusIn);
        ExtractPageLineEdit field;
        // Must be set before focus is lost, because the count is appended at that moment.
        field.pageCount = 12;
        field.setText(text);
        sendFocus(&field, QEvent::FocusOut);
        QCOMPARE(field.text(), afterFocusOut);
        sendFocus(&field, QEvent::FocusIn);
        QCOMPARE(field.text(), afterFocusIn);
    }

    void extractFieldLeadingSlashStays()
    {
        ExtractPageLineEdit field;
        // Nothing stands in front of the slash, so there is no page text to keep and focus-in
        // leaves the field as it is.
        field.setText(QStringLiteral("/7"));
        sendFocus(&field, QEvent::FocusIn);
        QCOMPARE(field.text(), QStringLiteral("/7"));
    }

    void pageComboBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::newRow("even") << "偶数页面" << 0;
        QTest::newRow("odd") << "奇数页面" << 1;
        QTest::newRow("all") << "所有页面" << 2;
        // Text that matches none of the three fixed entries is reported as type 3, a list typed by
        // the user.
        QTest::newRow("typed list") << "1-3" << 3;
    }

    void pageComboBox()
    {
        QFETCH(QString, text);
        QFETCH(int, type);
        PageComboBox box(nullptr);
        QVERIFY(box.isEditable());
        box.addItems({QStringLiteral("偶数页面"), QStringLiteral("奇数页面"), QStringLiteral("所有页面")});
        QSignalSpy spy(&box, &PageComboBox::pageSetChanged);
        box.setEditText(text);
        QTest::keyClick(&box, Qt::Key_Return);
        // Exactly one signal: setting the edit text alone must not report anything, and Return
        // must not report twice.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<PageSetType>(), PageSetType(type));
    }

    void pageComboBoxIgnoresEmptyEnter()
    {
        PageComboBox box(nullptr);
        QSignalSpy spy(&box, &PageComboBox::pageSetChanged);
        box.setEditText(QString());
        QTest::keyClick(&box, Qt::Key_Enter);
        QCOMPARE(spy.count(), 0);
    }

    void pageComboBoxIndexChange()
    {
        PageComboBox box(nullptr);
        box.addItems({QStringLiteral("偶数页面"), QStringLiteral("奇数页面"), QStringLiteral("所有页面")});
        connect(&box, QOverload<int>::of(&QComboBox::activated), &box, &PageComboBox::onCurrentIndexChanged);
        QSignalSpy spy(&box, &PageComboBox::pageSetChanged);
        // activated is emitted for user choices, not for setCurrentIndex, so the connection stays
        // silent here. The direct call on the next line accounts for the single signal.
        box.setCurrentIndex(2);
        box.onCurrentIndexChanged(2);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<PageSetType>(), AllPages);
    }
};

QTEST_MAIN(SmallWidgetsTest)
#include "tst_smallwidgets.moc"

/*
 * Checks a list model that feeds texts with icons to views, through its public model interface.
 * One test reads the roles of a row, one asks for data with indexes the model must reject, and one
 * watches the reset and insert signals while rows are replaced and appended. Each test builds its
 * own model, so they share no state.
 */
#include "dialogs/IconTextListModel.h"

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

class IconTextListModelTest : public QObject {
    Q_OBJECT
private slots:
    void rolesOfARow()
    {
        IconTextListModel model(nullptr);
        QPixmap icon(16, 16);
        icon.fill(Qt::red);
        model.setTexts(icon, {QStringLiteral("A4"), QStringLiteral("信纸")});
        QCOMPARE(model.rowCount(QModelIndex()), 2);
        const QModelIndex second = model.index(1, 0);
        QCOMPARE(second.data(Qt::DisplayRole).toString(), QStringLiteral("信纸"));
        QCOMPARE(second.data(Qt::UserRole + 1), second.data(Qt::DisplayRole));
        QCOMPARE(second.data(Qt::DecorationRole).value<QPixmap>().toImage(), icon.toImage());
        QCOMPARE(second.data(Qt::UserRole).value<QPixmap>().toImage(), icon.toImage());
        // The roles are written as numbers, so moving one in the model breaks the test.
        // Qt::UserRole is 256, so these follow the pixmap at 256 and the text at 257.
        QCOMPARE(second.data(258).toInt(), 16);
        QCOMPARE(second.data(259).toInt(), 8);
        QCOMPARE(second.data(260).toInt(), 20);
        QCOMPARE(second.data(261).value<QFont>(), QApplication::font());
        // Six colours take the roles 262 to 267, which makes 268 the first one after them without
        // a value.
        const QList<QColor> colours = {Qt::transparent,         QColor("#EDEDED"), QColor("#DCDCDC"),
                                       QColor("#222222"), QColor("#222222"), QColor("#222222")};
        for (int i = 0; i < colours.size(); ++i)
            QCOMPARE(second.data(262 + i).value<QColor>(), colours.at(i));
        for (int role : {int(Qt::ToolTipRole), 268, 300})
            QVERIFY(!second.data(role).isValid());
    }

    void indexesOutsideTheRows_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("invalid index") << 0;
        QTest::newRow("row past the end") << 1;
        QTest::newRow("another model's index") << 2;
    }

    void indexesOutsideTheRows()
    {
        QFETCH(int, which);
        IconTextListModel model(nullptr);
        model.setTexts(QPixmap(), {QStringLiteral("one"), QStringLiteral("two")});
        // Taken while there are two rows; after the next call row 1 is past the end, though the
        // index still names this model.
        const QModelIndex stale = model.index(1, 0);
        model.setTexts(QPixmap(), {QStringLiteral("one")});
        QStandardItemModel other(3, 1);
        // Row 0 exists in both models, so only a check of the index's model can turn the last one
        // down.
        const QModelIndex index = which == 0 ? QModelIndex() : which == 1 ? stale : other.index(0, 0);
        for (int role = 0; role <= 270; ++role)
            QVERIFY2(!model.data(index, role).isValid(), qPrintable(QString::number(role)));
    }

    void viewsAreToldOfChanges()
    {
        IconTextListModel model(nullptr);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.setTexts(QPixmap(), {});
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model.rowCount(), 0);

        model.appendItem(IconTextItem(QPixmap(), QStringLiteral("打印机"), 16, 8, 20));
        QCOMPARE(inserted.count(), 1);
        // rowsInserted carries parent, first and last; 0 and 0 mean one row put at the top.
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        QCOMPARE(inserted.at(0).at(2).toInt(), 0);
        model.appendItem(IconTextItem(QPixmap(), QStringLiteral("文件"), 16, 8, 20));
        QCOMPARE(inserted.at(1).at(1).toInt(), 1);

        QList<IconTextItem> items;
        items << IconTextItem(QPixmap(), QStringLiteral("全部"), 16, 8, 20);
        model.setItems(items);
        // One reset for each replacing call: the two appends in between added none.
        QCOMPARE(resets.count(), 2);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("全部"));
    }
};

QTEST_MAIN(IconTextListModelTest)
#include "tst_icontextlistmodel.moc"

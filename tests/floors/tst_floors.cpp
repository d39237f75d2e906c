// The floors check's own rules, and a scan of a small tree.
#include "Floors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class FloorsTest : public QObject {
    Q_OBJECT
private slots:
    void rules_data();
    void rules();
    void scanReportsWhatIsNotAllowed();
};

void FloorsTest::rules_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("include");
    QTest::addColumn<bool>("breaks");
    // The model, in its order.
    QTest::newRow("document on app") << "document/A.cpp" << "app/Json.h" << false;
    QTest::newRow("app on document") << "app/Json.cpp" << "document/DocumentDetail.h" << true;
    QTest::newRow("annotation on history") << "annotation/A.cpp" << "history/UndoStack.h" << true;
    QTest::newRow("history on annotation") << "history/A.h" << "annotation/PageAnnotation.h" << false;
    QTest::newRow("document on the view") << "document/DocumentDetail.h" << "view/PageNotifiers.h" << true;
    QTest::newRow("history on panels") << "history/A.cpp" << "panels/OFDOutlineModel.h" << true;
    QTest::newRow("annotation on widgets") << "annotation/A.cpp" << "widgets/PopupNoteBinding.h" << true;
    QTest::newRow("annotation on protection") << "annotation/A.cpp" << "protection/SignatureManager.h" << true;
    // The hubs that join the floors.
    QTest::newRow("document's own sources") << "document/DocumentDetailOpen.cpp" << "view/DocumentGraphicsView.h" << false;
    QTest::newRow("composition root") << "app/main.cpp" << "window/MainWindow.h" << false;
    // The view, its items and the tool protocol.
    QTest::newRow("view on items") << "view/A.cpp" << "items/GraphicsItem.h" << false;
    QTest::newRow("items on the view") << "items/A.cpp" << "view/PageGraphicsItem.h" << false;
    QTest::newRow("view on the tool protocol") << "view/A.cpp" << "tools/CursorHandler.h" << false;
    QTest::newRow("view on a tool") << "view/A.cpp" << "tools/SelectModeCursorHandler.h" << true;
    QTest::newRow("tool protocol on a tool") << "tools/CursorHandler.h" << "tools/SelectModeCursorHandler.h" << true;
    QTest::newRow("view on dialogs") << "view/A.cpp" << "dialogs/FindAndReplaceDialog.h" << true;
    QTest::newRow("view on widgets") << "view/A.cpp" << "widgets/Toast.h" << false;
    QTest::newRow("widgets on the view") << "widgets/A.cpp" << "view/PageGraphicsItem.h" << true;
    // Above the view, and the window on top.
    QTest::newRow("tools on the view") << "tools/A.cpp" << "view/DocumentGraphicsView.h" << false;
    QTest::newRow("panels on dialogs") << "panels/A.cpp" << "dialogs/PageExtractDialog.h" << false;
    QTest::newRow("ofd on panels") << "ofd/A.cpp" << "panels/TreeNode.h" << false;
    QTest::newRow("panels on the window") << "panels/A.cpp" << "window/WindowContext.h" << true;
    QTest::newRow("dialogs on the window") << "dialogs/A.cpp" << "window/WindowContext.h" << true;
    QTest::newRow("window on anything") << "window/A.cpp" << "tools/SelectModeCursorHandler.h" << false;
    QTest::newRow("plug-in on the window") << "plugin/A.cpp" << "window/MainWindow.h" << false;
    // Outside src/'s folders.
    QTest::newRow("engine") << "document/A.cpp" << "kestrum/document.h" << false;
    QTest::newRow("own folder") << "view/A.cpp" << "view/B.h" << false;
}

void FloorsTest::rules()
{
    QFETCH(QString, file);
    QFETCH(QString, include);
    QFETCH(bool, breaks);
    QCOMPARE(!floors::breach(file, include).isEmpty(), breaks);
}

void FloorsTest::scanReportsWhatIsNotAllowed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto write = [&dir](const QString& name, const QByteArray& text) {
        QDir(dir.path()).mkpath(name.section(QLatin1Char('/'), 0, 0));
        QFile file(dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    QVERIFY(write("document/A.h", "#include \"view/V.h\"\n#include \"app/B.h\"\n  #  include \"tools/T.h\"\n"));
    QVERIFY(write("view/V.cpp", "#include \"window/W.h\"\n#include <QWidget>\n"));
    const QList<floors::Allowance> allowed =
        floors::parseAllowances("# comment\n\nview/V.cpp window/W.h # a reason\nbroken line\n");
    QCOMPARE(allowed.size(), 1);
    QCOMPARE(allowed.first().reason, QStringLiteral("a reason"));

    const QList<floors::Breach> found = floors::scan(dir.path(), allowed);
    QCOMPARE(found.size(), 2);
    QCOMPARE(found.at(0).file, QStringLiteral("document/A.h"));
    QCOMPARE(found.at(0).include, QStringLiteral("view/V.h"));
    QCOMPARE(found.at(1).include, QStringLiteral("tools/T.h"));
    QCOMPARE(floors::scan(dir.path(), {}).size(), 3);
}

QTEST_GUILESS_MAIN(FloorsTest)
#include "tst_floors.moc"

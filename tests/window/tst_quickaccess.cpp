/*
 * Checks that the open, save, undo and redo buttons of a quick access bar are enabled to match the
 * state of a window's active document. One window and one bar, built in initTestCase, serve every
 * slot except buttonsWithoutAWindow, which makes its own bar. The slots rely on their declared
 * order, in which Qt Test runs them. The no-document check has to come before two files are
 * opened, and the deleted-pages check reuses those documents and the unmodified state left by the
 * last undo.
 */
#include "WindowTestSupport.h"

#include "app/Application.h"
#include "app/Startup.h"
#include "window/QuickAccessBar.h"

#include <QThread>
#include <QToolButton>

using namespace windowtest;

class QuickAccessTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void buttonsWithoutAWindow();
    void onlyOpenWithoutADocument();
    void followsTheActiveDocument();
    void deletedPagesEnableSave();

private:
    QToolButton* button(const char* name) const { return m_bar->findChild<QToolButton*>(QLatin1String(name)); }
    // Names come out in the fixed order of the loop, so one comparison also proves which buttons
    // are disabled: {"kOpen", "save", "undo"} means redo is off.
    QStringList enabledButtons() const
    {
        QStringList names;
        for (const char* name : {"kOpen", "save", "undo", "redo"}) {
            if (button(name)->isEnabled())
                names << QLatin1String(name);
        }
        return names;
    }

    WorkerThread m_worker;
    WindowContext* m_window = nullptr;
    QuickAccessBar* m_bar = nullptr;
    // Filled by followsTheActiveDocument and read again by deletedPagesEnableSave.
    QList<DocumentDetail*> m_documents;
};

void QuickAccessTest::initTestCase()
{
    m_worker.start();
    m_window = new WindowContext(nullptr);
    m_bar = new QuickAccessBar(m_window, m_window);
    m_window->show();
}

void QuickAccessTest::cleanupTestCase()
{
    // The window goes before the worker stops, the reverse of the order in initTestCase.
    delete m_window;
    m_worker.stop();
}

void QuickAccessTest::buttonsWithoutAWindow()
{
    QuickAccessBar bar(nullptr, nullptr);
    const QStringList names = {"kOpen", "save", "undo", "redo"};
    const QStringList tips = {"打开文件", "保存", "撤销", "重做"};
    for (int i = 0; i < names.size(); ++i) {
        auto* tool = bar.findChild<QToolButton*>(names.at(i));
        QVERIFY(tool);
        QCOMPARE(tool->toolTip(), tips.at(i));
        QVERIFY(tool->text().isEmpty());
        QCOMPARE(tool->isEnabled(), i == 0);
    }
    // Nothing to run the command on: the click does nothing.
    bar.findChild<QToolButton*>("kOpen")->click();
}

void QuickAccessTest::onlyOpenWithoutADocument()
{
    QCOMPARE(enabledButtons(), QStringList{"kOpen"});
}

void QuickAccessTest::followsTheActiveDocument()
{
    m_documents = openAndWait(m_window, {fixture("pdf/minimal-document.pdf"), fixture("ofd/helloworld.ofd")});
    QCOMPARE(m_documents.size(), 2);
    DocumentDetail* first = m_documents.at(0);
    DocumentDetail* second = m_documents.at(1);
    QCOMPARE(m_window->activeDocument(), second);
    QCOMPARE(enabledButtons(), QStringList{"kOpen"});

    modify(second);
    QCOMPARE(enabledButtons(), (QStringList{"kOpen", "save", "undo"}));

    // Another document without changes, and back.
    m_window->setActiveDocument(first);
    QCOMPARE(enabledButtons(), QStringList{"kOpen"});
    m_window->setActiveDocument(second);
    QCOMPARE(enabledButtons(), (QStringList{"kOpen", "save", "undo"}));

    // Undoing the last change.
    m_window->undo();
    QCOMPARE(enabledButtons(), (QStringList{"kOpen", "redo"}));
    m_window->redo();
    QCOMPARE(enabledButtons(), (QStringList{"kOpen", "save", "undo"}));
    // Takes the change back once more, because deletedPagesEnableSave begins by requiring a
    // disabled save button.
    m_window->undo();
}

// The signal is emitted directly and no page is really deleted. Since the active document has no
// edits at this point, only the signal can account for save becoming enabled.
void QuickAccessTest::deletedPagesEnableSave()
{
    DocumentDetail* active = m_window->activeDocument();
    QVERIFY(active);
    QVERIFY(!button("save")->isEnabled());
    // Pages of a background document do not count.
    emit m_window->documentDeletePageFinished(m_documents.at(0));
    QVERIFY(!button("save")->isEnabled());
    emit m_window->documentDeletePageFinished(active);
    QVERIFY(button("save")->isEnabled());
}

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    QuickAccessTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quickaccess.moc"

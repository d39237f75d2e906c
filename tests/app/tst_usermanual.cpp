// The user manual the help menu opens: an OFD document made at build time from
// docs/manual-zh.txt, whose text the engine reads back, and whose shortcuts all exist.
#include "../engine/EngineTestSupport.h"

#include "window/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QKeySequence>
#include <QRegularExpression>
#include <QtTest>

using namespace enginetest;
using nsKestrum::IPDFDocPage;
using nsKestrum::IPDFDocPages;
using nsKestrum::IPDFDocument;
using nsKestrum::IPDFTextSearch;
using nsKestrum::PdfAutoPtr;

// The manual is opened once in initTestCase and shared by the later slots; only
// listedShortcutsExist works without it, from the text source and the window's bindings.
class UserManualTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void textIsOnThePages_data();
    void textIsOnThePages();
    void listedShortcutsExist();

private:
    // The first page (0-based) that holds the text, -1 when none does.
    int pageWith(const QString& text) const;

    // Declared before m_manual so that it is destroyed after it: members go in reverse order, and
    // the document came from this factory.
    PdfAutoPtr<nsKestrum::IPDFFactory> m_factory;
    PdfAutoPtr<IPDFDocument> m_manual;
    int m_pageCount = 0;
};

void UserManualTest::initTestCase()
{
    m_factory.reset(CreateFactory());
    const QByteArray bytes = readFile(QStringLiteral(LEXVANE_PROGRAM_DIR "/Assets/Doc/QuorvelOFD用户手册.ofd"));
    // An OFD document is a ZIP package, whose files begin with these two letters.
    QVERIFY(bytes.startsWith("PK"));
    int result = -1;
    m_manual = openBytes(m_factory.get(), bytes, QByteArray(), &result);
    QCOMPARE(result, int(IPDFDocument::OpenSuccess));
    PdfAutoPtr<IPDFDocPages> pages(m_manual->GetPages());
    m_pageCount = pages->GetCount();
    QVERIFY(m_pageCount >= 2);
    QCOMPARE(toQString(PdfAutoPtr<nsKestrum::IPDFDocInfo>(m_manual->GetDocInfo())->GetTitle()),
             QStringLiteral("Lexvane 用户手册"));
}

void UserManualTest::cleanupTestCase()
{
    // Qt Test calls this even when initTestCase failed, so the document may never have been
    // opened.
    if (m_manual)
        m_manual->Close();
}

int UserManualTest::pageWith(const QString& text) const
{
    PdfAutoPtr<IPDFDocPages> pages(m_manual->GetPages());
    WideText needle(text);
    for (int i = 0; i < m_pageCount; ++i) {
        // The page is declared before its search object, so the search is destroyed first. A page
        // that can't be loaded or searched is passed over.
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(i));
        PdfAutoPtr<IPDFTextSearch> search(page ? page->GetTextSearch() : nullptr);
        // A page counts only when the search both starts and finds a first match.
        if (search && search->Start(&needle, true, false, 0) && search->FindNext())
            return i;
    }
    return -1;
}

void UserManualTest::textIsOnThePages_data()
{
    QTest::addColumn<QString>("text");
    // As pageWith returns the first match, a number here also says that no earlier page holds the
    // text.
    QTest::addColumn<int>("page"); // -1: any page
    QTest::newRow("title") << "Lexvane 用户手册" << 0;
    QTest::newRow("opening") << "打开文档" << 0;
    QTest::newRow("latin and chinese on one line") << "按 Ctrl+O" << 0;
    QTest::newRow("searching") << "区分大小写" << -1;
    QTest::newRow("default reader") << "设为默认的OFD阅读软件" << -1;
    // The page count is known here because initTestCase runs before the data slots.
    QTest::newRow("last shortcut") << "F1：在线支持" << m_pageCount - 1;
}

void UserManualTest::textIsOnThePages()
{
    QFETCH(QString, text);
    QFETCH(int, page);
    const int found = pageWith(text);
    QVERIFY2(found >= 0, qPrintable(text));
    if (page >= 0)
        QCOMPARE(found, page);
}

// Every key the manual's shortcut list names is bound in the window.
void UserManualTest::listedShortcutsExist()
{
    QFile source(QStringLiteral(LEXVANE_MANUAL_SOURCE));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(source.readAll());
    const QString list = text.mid(text.indexOf(QStringLiteral("## 快捷键一览")));
    QVERIFY(!list.isEmpty());

    QList<QKeySequence> bound;
    for (const MainWindow::ShortcutBinding& binding : MainWindow::shortcutBindings())
        bound << binding.keys;
    int checked = 0;
    // Takes list lines of the form "- keys：description" and captures what precedes the full-width
    // colon. MultilineOption lets ^ match at each line start, not just at the start of the text.
    const QRegularExpression item(QStringLiteral("^- ([^：]+)："), QRegularExpression::MultilineOption);
    for (auto it = item.globalMatch(list); it.hasNext();) {
        QString keys = it.next().captured(1);
        // The manual spells the plus and minus keys as words; "Ctrl+加号" becomes "Ctrl++", which
        // QKeySequence can parse.
        keys.replace(QStringLiteral("加号"), QStringLiteral("+")).replace(QStringLiteral("减号"), QStringLiteral("-"));
        // QKeySequence's portable name for this key is PgDown.
        keys.replace(QStringLiteral("PgDn"), QStringLiteral("PgDown"));
        // One item may list several keys, or a span written with 至, of which only the two ends are
        // checked.
        for (const QString& key : keys.split(QRegularExpression(QStringLiteral("、| 至 ")))) {
            const QKeySequence sequence = QKeySequence::fromString(key.trimmed(), QKeySequence::PortableText);
            QVERIFY2(!sequence.isEmpty() && bound.contains(sequence), qPrintable(key));
            ++checked;
        }
    }
    // Without a minimum count the test would pass when the pattern matched no line at all.
    QVERIFY(checked > 20);
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Created after the application object, so the document and factory it holds are released
    // while the application still exists.
    UserManualTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_usermanual.moc"

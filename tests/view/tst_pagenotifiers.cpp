// Page notifiers over a real document's engine page: kind, index and the page reference.
#include "ViewTestSupport.h"

#include "document/PageNotifiers.h"

#include <QtTest>

using namespace viewtest;

namespace {

// The number of references the page holds right now.
int64_t references(nsKestrum::IPDFDocPage* page)
{
    // AddRef returns the count with the new reference in it, so taking one off gives the count
    // before the call. Release hands that reference back, and the probe leaves the page as it
    // found it.
    const int64_t count = page->AddRef() - 1;
    page->Release();
    return count;
}

} // namespace

class TestPageNotifiers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }

    void holdsThePageWhileItLives();
    void nullPageKeepsTheIndex();
    void documentBroadcastsPostedNotifiers();

private:
    opentest::WorkerThread m_worker;
};

void TestPageNotifiers::holdsThePageWhileItLives()
{
    std::unique_ptr<DocumentDetail> document = openDocument(QStringLiteral("Page5.ofd"), 41,
                                                            QStringLiteral("ofd/Page5.ofd"));
    QVERIFY(document);
    IPDFDocPagePtr page = document->page(2);
    QVERIFY(page);
    // Others may hold the page as well, so the test compares against this baseline and not against
    // a fixed number.
    const int64_t before = references(page.get());
    {
        // The inner block ends the notifier's life before the last count, which must then be back
        // at the baseline.
        NotifierPtr notifier(new ActivePageChangeNotifier(2, page));
        QCOMPARE(references(page.get()), before + 1);
        QCOMPARE(notifier->kind(), 1);
        auto* pageNotifier = dynamic_cast<PageNotifier*>(notifier.data());
        QVERIFY(pageNotifier);
        QCOMPARE(pageNotifier->pageIndex(), 2);
        QCOMPARE(pageNotifier->page().get(), page.get());
        QVERIFY(dynamic_cast<ActivePageChangeNotifier*>(notifier.data()));
    }
    // Released through the virtual destructor with the last holder.
    QCOMPARE(references(page.get()), before);
    // The test drops its own page reference before the document leaves the worker.
    page = IPDFDocPagePtr();
    DocumentWorker::instance()->removeDocument(document->id());
}

void TestPageNotifiers::nullPageKeepsTheIndex()
{
    NotifierPtr notifier(new ActivePageChangeNotifier(7, IPDFDocPagePtr()));
    auto* pageNotifier = static_cast<PageNotifier*>(notifier.data());
    QCOMPARE(pageNotifier->pageIndex(), 7);
    QVERIFY(!pageNotifier->page());
    QCOMPARE(notifier->kind(), 1);
}

void TestPageNotifiers::documentBroadcastsPostedNotifiers()
{
    DocumentDetail document(nullptr);
    QList<NotifierPtr> direct;
    // Receiver and sender live on the same thread, so this slot runs inside postNotifier and the
    // count can be checked right after the call.
    connect(&document, &DocumentDetail::notifierChanged, this, [&](NotifierPtr notifier) { direct << notifier; });
    // Listeners on other threads get it through a queued connection.
    QObject receiver;
    QList<NotifierPtr> delivered;
    // This slot runs only when the event loop turns, which is why its count is awaited with
    // QTRY_COMPARE below.
    connect(&document, &DocumentDetail::notifierChanged, &receiver,
            [&](NotifierPtr notifier) { delivered << notifier; }, Qt::QueuedConnection);

    NotifierPtr notifier(new ActivePageChangeNotifier(3, IPDFDocPagePtr()));
    document.postNotifier(notifier);
    QCOMPARE(direct.count(), 1);
    // Comparing addresses shows that listeners get the posted object itself and not a copy.
    QCOMPARE(direct.first().data(), notifier.data());
    QTRY_COMPARE(delivered.count(), 1);
    QCOMPARE(delivered.first().data(), notifier.data());
}

LEXVANE_VIEW_TEST_MAIN(TestPageNotifiers)
#include "tst_pagenotifiers.moc"

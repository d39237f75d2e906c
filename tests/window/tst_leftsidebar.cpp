// The role buttons of a document's side bar.
#include "WindowTestSupport.h"

#include "app/Application.h"
#include "app/JavaScriptWorker.h"
#include "app/Startup.h"
#include "view/LeftToolBars.h"
#include "window/LeftSideBar.h"

#include <QLayout>
#include <QVBoxLayout>
#include <QThread>
#include <QToolButton>
#include <QtTest>

using namespace windowtest;

namespace {

// Object names of the visible role buttons, top to bottom.
QStringList visibleButtons(LeftSideBar* bar)
{
    QStringList names;
    for (int i = 0; i < bar->layout()->count(); ++i) {
        auto* button = qobject_cast<QToolButton*>(bar->layout()->itemAt(i)->widget());
        if (button && !button->isHidden())
            names << button->objectName();
    }
    return names;
}

QStringList checkedVisibleButtons(LeftSideBar* bar)
{
    QStringList names;
    for (QToolButton* button : bar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!button->isHidden() && button->isChecked())
            names << button->objectName();
    }
    return names;
}

} // namespace

class LeftSideBarTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void buttonsByDocumentType_data();
    void buttonsByDocumentType();
    void clickingTheSelectedRoleHidesThePanels();
    void setRoleAndToggle();
    void roleWithoutButtonIsIgnored();
    void scriptPreference_data();
    void scriptPreference();
    void toolStripVisibility();
    void buttonsFollowTheDocumentType();

private:
    DocumentDetail* document(bool ofd) const { return ofd ? m_ofd : m_pdf; }

    WorkerThread m_worker;
    WindowContext* m_window = nullptr;
    DocumentDetail* m_pdf = nullptr;
    DocumentDetail* m_ofd = nullptr;
};

void LeftSideBarTest::initTestCase()
{
    qRegisterMetaType<LeftSideBar::Role>("LeftSideBar::Role");
    m_worker.start();
    m_window = new WindowContext(nullptr);
    const QList<DocumentDetail*> documents =
        openAndWait(m_window, {copyFixture("pdf/minimal-document.pdf", QStringLiteral("a.pdf")),
                               copyFixture("ofd/helloworld.ofd", QStringLiteral("b.ofd"))});
    QCOMPARE(documents.size(), 2);
    m_pdf = documents.at(0);
    m_ofd = documents.at(1);
    QVERIFY(m_ofd->isOfd());
}

void LeftSideBarTest::cleanupTestCase()
{
    m_window->closeAllDocuments();
    delete m_window;
    m_worker.stop();
}

void LeftSideBarTest::buttonsByDocumentType_data()
{
    QTest::addColumn<bool>("ofd");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QStringList>("tips");

    QTest::newRow("pdf") << false
                         << QStringList{"thumbnail", "bookmark", "annotation", "attachment", "search"}
                         << QStringList{"缩略图", "书签", "注释", "附件", "搜索"};
    QTest::newRow("ofd") << true
                         << QStringList{"thumbnail", "bookmark", "annotation", "outline", "semanticsTree",
                                        "portfolio", "version", "ofdLayer", "attachment", "search"}
                         << QStringList{"缩略图", "书签", "注释", "大纲", "语义树", "多文档管理", "版本管理", "图层",
                                        "附件", "搜索"};
}

void LeftSideBarTest::buttonsByDocumentType()
{
    QFETCH(bool, ofd);
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, tips);

    LeftSideBar bar(document(ofd), nullptr);
    QCOMPARE(visibleButtons(&bar), buttons);
    QStringList shownTips;
    for (const QString& name : buttons)
        shownTips << bar.findChild<QToolButton*>(name)->toolTip();
    QCOMPARE(shownTips, tips);
    QCOMPARE(bar.role(), LeftSideBar::ThumbnailRole);
    QCOMPARE(checkedVisibleButtons(&bar), QStringList{"thumbnail"});
    QVERIFY(bar.findChild<QToolButton*>(QStringLiteral("kUnunsedCheckedHolder"))->isHidden());
}

void LeftSideBarTest::clickingTheSelectedRoleHidesThePanels()
{
    LeftSideBar bar(m_pdf, nullptr);
    QSignalSpy roles(&bar, &LeftSideBar::roleSelected);
    auto* bookmark = bar.findChild<QToolButton*>(QStringLiteral("bookmark"));

    bookmark->click();
    QCOMPARE(roles.count(), 1);
    QCOMPARE(roles.last().first().value<LeftSideBar::Role>(), LeftSideBar::BookmarkRole);
    QCOMPARE(checkedVisibleButtons(&bar), QStringList{"bookmark"});

    bookmark->click();
    QCOMPARE(roles.count(), 2);
    QCOMPARE(roles.last().first().value<LeftSideBar::Role>(), LeftSideBar::NoRole);
    QCOMPARE(bar.role(), LeftSideBar::NoRole);
    QVERIFY(checkedVisibleButtons(&bar).isEmpty());
    QVERIFY(bar.findChild<QToolButton*>(QStringLiteral("kUnunsedCheckedHolder"))->isHidden());
}

void LeftSideBarTest::setRoleAndToggle()
{
    LeftSideBar bar(m_pdf, nullptr);
    bar.setRole(LeftSideBar::BookmarkRole, false);
    QSignalSpy roles(&bar, &LeftSideBar::roleSelected);

    bar.setRole(LeftSideBar::BookmarkRole, false);
    QCOMPARE(roles.count(), 0);

    bar.setRole(LeftSideBar::BookmarkRole, true);
    QCOMPARE(roles.count(), 1);
    QCOMPARE(roles.last().first().value<LeftSideBar::Role>(), LeftSideBar::NoRole);

    bar.setRole(LeftSideBar::SearchRole, true);
    QCOMPARE(bar.role(), LeftSideBar::SearchRole);
    QCOMPARE(checkedVisibleButtons(&bar), QStringList{"search"});

    bar.resetRole();
    QCOMPARE(bar.role(), LeftSideBar::NoRole);
    QVERIFY(checkedVisibleButtons(&bar).isEmpty());
}

void LeftSideBarTest::roleWithoutButtonIsIgnored()
{
    LeftSideBar bar(m_pdf, nullptr);
    QSignalSpy roles(&bar, &LeftSideBar::roleSelected);
    for (LeftSideBar::Role role : {LeftSideBar::OutlineRole, LeftSideBar::SemanticsTreeRole,
                                   LeftSideBar::PortfolioRole, LeftSideBar::VersionRole, LeftSideBar::LayerRole}) {
        bar.setRole(role, false);
        bar.setRole(role, true);
    }
    QCOMPARE(roles.count(), 0);
    QCOMPARE(bar.role(), LeftSideBar::ThumbnailRole);
    QCOMPARE(checkedVisibleButtons(&bar), QStringList{"thumbnail"});
}

void LeftSideBarTest::scriptPreference_data()
{
    QTest::addColumn<bool>("ofd");
    QTest::addColumn<QStringList>("preferences");
    QTest::addColumn<QStringList>("hidden");

    QTest::newRow("pdf none") << false << QStringList{"none"} << QStringList{"thumbnail"};
    QTest::newRow("pdf none then semanteme") << false << QStringList{"none", "semanteme"} << QStringList{"thumbnail"};
    QTest::newRow("pdf none then thumbnail") << false << QStringList{"none", "thumbnail"} << QStringList{};
    QTest::newRow("ofd none") << true << QStringList{"none"}
                              << QStringList{"thumbnail", "outline", "semanticsTree"};
    QTest::newRow("ofd none then semanteme")
        << true << QStringList{"none", "semanteme"} << QStringList{"thumbnail", "outline"};
    QTest::newRow("unknown value") << true << QStringList{"bogus", "Thumbnail"} << QStringList{};
}

void LeftSideBarTest::scriptPreference()
{
    QFETCH(bool, ofd);
    QFETCH(QStringList, preferences);
    QFETCH(QStringList, hidden);

    LeftSideBar bar(document(ofd), nullptr);
    bar.setRole(LeftSideBar::SearchRole, false);
    for (const QString& value : preferences)
        emit JavaScriptWorker::instance()->viewPreference(value);

    QStringList nowHidden;
    for (QToolButton* button : bar.findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (button->isHidden() && button->objectName() != QLatin1String("kUnunsedCheckedHolder"))
            nowHidden << button->objectName();
    }
    nowHidden.sort();
    hidden.sort();
    QCOMPARE(nowHidden, hidden);
    QCOMPARE(bar.role(), LeftSideBar::SearchRole);
    QVERIFY(bar.findChild<QToolButton*>(QStringLiteral("kUnunsedCheckedHolder"))->isHidden());
}

void LeftSideBarTest::toolStripVisibility()
{
    LeftSideBar bar(m_pdf, nullptr);
    QSignalSpy animation(&bar, &LeftSideBar::sigAnimationStart);
    QVERIFY(!bar.leftToolBars()->isHidden());
    bar.setLeftToolBarVisible(false);
    QVERIFY(bar.leftToolBars()->isHidden());
    emit bar.leftToolBars()->sigAnimationStart();
    QCOMPARE(animation.count(), 1);

    // The strip shown under all of an OFD document's buttons asks the window for no height.
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* ofdBar = new LeftSideBar(m_ofd, &page);
    layout->addWidget(ofdBar);
    ofdBar->setLeftToolBarVisible(true);
    QVERIFY(ofdBar->sizeHint().height() > 300);
    QVERIFY(page.minimumSizeHint().height() < 100);
}

// A document that continues as the other format (save as) gets that format's buttons.
void LeftSideBarTest::buttonsFollowTheDocumentType()
{
    const QList<DocumentDetail*> opened =
        openAndWait(m_window, {copyFixture("pdf/minimal-document.pdf", QStringLiteral("turns.pdf"))});
    QCOMPARE(opened.size(), 1);
    DocumentDetail* document = opened.first();
    LeftSideBar bar(document, nullptr);
    QSignalSpy roles(&bar, &LeftSideBar::roleSelected);
    bar.setRole(LeftSideBar::BookmarkRole, false);
    roles.clear();

    QVERIFY(document->reopenDocument(copyFixture("ofd/helloworld.ofd", QStringLiteral("turns.ofd")), false));
    QVERIFY(document->isOfd());
    QCOMPARE(visibleButtons(&bar), (QStringList{"thumbnail", "bookmark", "annotation", "outline", "semanticsTree",
                                                "portfolio", "version", "ofdLayer", "attachment", "search"}));
    QCOMPARE(bar.role(), LeftSideBar::BookmarkRole);
    QCOMPARE(checkedVisibleButtons(&bar), QStringList{"bookmark"});
    QCOMPARE(roles.count(), 0);

    // A role the new type lacks closes the panels.
    bar.findChild<QToolButton*>(QStringLiteral("outline"))->click();
    QCOMPARE(bar.role(), LeftSideBar::OutlineRole);
    QVERIFY(document->reopenDocument(copyFixture("pdf/minimal-document.pdf", QStringLiteral("back.pdf")), false));
    QCOMPARE(visibleButtons(&bar), (QStringList{"thumbnail", "bookmark", "annotation", "attachment", "search"}));
    QCOMPARE(bar.role(), LeftSideBar::NoRole);
    QCOMPARE(roles.last().first().value<LeftSideBar::Role>(), LeftSideBar::NoRole);
    QVERIFY(checkedVisibleButtons(&bar).isEmpty());
    bar.findChild<QToolButton*>(QStringLiteral("attachment"))->click();
    QCOMPARE(bar.role(), LeftSideBar::AttachmentRole);
}

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    LeftSideBarTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_leftsidebar.moc"

/*
 * Writes seven small files and a history that lists them, then checks how a recent-file list
 * groups, orders, pins, removes, opens and limits its rows. The slots share one list widget and
 * the recorder behind it, and run in declared order, so most expected orders build on what earlier
 * slots did: seven.pdf stays pinned at the top once pinningMovesToTheTopOfTheGroup has run, and
 * fourteen.ofd and six.ofd are gone after their slots. Adding, moving or skipping a slot therefore
 * changes the lists expected later. Only dateGroupText, locateOpensTheFolder and
 * longNamesAreElided work without the shared list.
 */
#include "WindowTestSupport.h"

#include "app/AppPreference.h"
#include "app/FileHistoryRecorder.h"
#include "app/FileUtils.h"
#include "window/RecentFileItemWidget.h"
#include "window/RecentFileListWidget.h"

#include <QDate>
#include <QDateTime>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

using namespace windowtest;

namespace {

// The absolute path is the key by which rows and history records are found, so the stored history
// and the lookups both have to build it here. It depends on the current directory, which must not
// change during the run.
QString docPath(const QString& name)
{
    return QDir::current().absoluteFilePath(QStringLiteral("docs/") + name);
}

// A time on that day that is already past (today: its first second).
qint64 daysAgo(int days)
{
    // Noon keeps the time on an earlier day well away from midnight.
    const QTime time = days == 0 ? QTime(0, 0, 1) : QTime(12, 0);
    return QDateTime(QDate::currentDate().addDays(-days), time).toMSecsSinceEpoch();
}

// Reads the list's entries, not its row widgets; other checks compare count() with
// entries().size() to catch the two drifting apart.
QStringList rowNames(RecentFileListWidget* list)
{
    QStringList names;
    for (const RecentFileEntry& entry : list->entries())
        names << entry.file.fileName();
    return names;
}

RecentFileItemWidget* row(RecentFileListWidget* list, int index)
{
    return qobject_cast<RecentFileItemWidget*>(list->itemWidget(list->item(index)));
}

RecentFileItemWidget* rowOf(RecentFileListWidget* list, const QString& name)
{
    return row(list, list->indexOf(docPath(name)));
}

// Asks the recorder itself, so a row that vanished from the list while its record stayed would
// still be noticed.
bool recorded(const QString& name)
{
    for (const FileHistoryItem& item : FileHistoryRecorder::instance()->records()) {
        if (item.path == docPath(name))
            return true;
    }
    return false;
}

} // namespace

class RecentFilesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void dateGroupText_data();
    void dateGroupText();
    void rowsShowDateGroups();
    void pinnedFirstThenNewest();
    void rowButtonsFollowTheMouse();
    void pinningMovesToTheTopOfTheGroup();
    void removeButtonForgetsTheFile();
    void missingFileIsForgotten();
    void clickOpensAndMovesTheRow();
    void keepsAtMostTheMaximum();
    void locateOpensTheFolder();
    void longNamesAreElided();

private:
    // Shared by the slots and filled from the history, so it is created in initTestCase only after
    // the history has been written.
    std::unique_ptr<RecentFileListWidget> m_list;
};

void RecentFilesTest::initTestCase()
{
    QDir().mkpath(QStringLiteral("docs"));
    // name, days ago, pinned
    const QList<std::tuple<QString, int, bool>> files = {
        {"seven.pdf", 7, false},   {"today.pdf", 0, false},     {"fourteen.ofd", 14, true},
        {"yesterday.ofd", 1, false}, {"thirteen.pdf", 13, true}, {"six.ofd", 6, false},
        {"forty.pdf", 40, false},
    };
    QJsonArray history;
    for (const auto& [name, days, pin] : files) {
        QFile file(docPath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // rowsShowDateGroups expects the size label for exactly these 3000 bytes.
        file.write(QByteArray(3000, 'x'));
        history.append(QJsonObject{{"path", docPath(name)},
                                   {"timestamp", QString::number(daysAgo(days))},
                                   {"pin", pin}});
    }
    // The history has to be on disk before the recorder is asked for its records below. The
    // entries are deliberately out of order, so the sorting checked later cannot come from the
    // input order.
    QFile store(userConfigPath(QStringLiteral("Quorvel_Lexvane_FileHistory")));
    QVERIFY(store.open(QIODevice::WriteOnly));
    store.write(QJsonDocument(history).toJson());
    // Closing flushes the JSON, so a reader sees the complete history.
    store.close();
    QCOMPARE(FileHistoryRecorder::instance()->records().size(), files.size());

    m_list = std::make_unique<RecentFileListWidget>(nullptr, nullptr);
    m_list->resize(1003, 600);
    m_list->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get(), testwait::kStateTimeout));
}

void RecentFilesTest::dateGroupText_data()
{
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<QString>("text");
    QTest::newRow("today") << 0 << "今天";
    QTest::newRow("yesterday") << 1 << "昨天";
    QTest::newRow("2 days") << 2 << "这周";
    QTest::newRow("6 days") << 6 << "这周";
    QTest::newRow("7 days") << 7 << "上周";
    QTest::newRow("13 days") << 13 << "上周";
    QTest::newRow("14 days") << 14 << "更早";
    QTest::newRow("future") << -1 << "";
}

void RecentFilesTest::dateGroupText()
{
    QFETCH(int, daysAgo);
    QFETCH(QString, text);
    // A fixed Wednesday makes the rows independent of the day the test runs. Six days back is
    // Thursday 28 December, in the previous calendar week, yet it still belongs to the "这周" group:
    // the groups count elapsed days, not calendar weeks. Day 7 starts the next group and day 14
    // the last one.
    const QDate today(2024, 1, 3);
    QCOMPARE(RecentFileItemWidget::dateGroupText(today.addDays(-daysAgo), today), text);
}

void RecentFilesTest::rowsShowDateGroups()
{
    const QMap<QString, QString> groups = {
        {"today.pdf", "今天"},    {"yesterday.ofd", "昨天"}, {"six.ofd", "这周"},   {"seven.pdf", "上周"},
        {"thirteen.pdf", "上周"}, {"fourteen.ofd", "更早"},  {"forty.pdf", "更早"},
    };
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        RecentFileItemWidget* item = rowOf(m_list.get(), it.key());
        QVERIFY2(item, qPrintable(it.key()));
        QCOMPARE(item->findChild<QLabel*>("dateTime")->text(), it.value());
        QCOMPARE(item->findChild<QLabel*>("fileName")->text(), it.key());
        QCOMPARE(item->findChild<QLabel*>("fileSize")->text(), formatFileSize(3000));
    }
}

// Pinned rows lead whatever their age: thirteen.pdf (13 days) and fourteen.ofd (14 days) stand
// before today.pdf. Within both groups the newer file comes first.
void RecentFilesTest::pinnedFirstThenNewest()
{
    QCOMPARE(rowNames(m_list.get()), (QStringList{"thirteen.pdf", "fourteen.ofd", "today.pdf", "yesterday.ofd",
                                                  "six.ofd", "seven.pdf", "forty.pdf"}));
    QCOMPARE(m_list->count(), m_list->entries().size());
    QCOMPARE(m_list->item(0)->sizeHint(), QSize(600, 50));
    // The button's object name tells the row's present state, not the action a click would
    // perform: row 0 is pinned and row 2 is not.
    QCOMPARE(row(m_list.get(), 0)->pinButton()->objectName(), QStringLiteral("Pin"));
    QCOMPARE(row(m_list.get(), 2)->pinButton()->objectName(), QStringLiteral("Unpin"));
}

// Takes one pinned and one unpinned row, because the pin button of a pinned row stays visible
// without the mouse while the other buttons show only between enter and leave. The events are sent
// straight to the row, so the real cursor position is not needed.
void RecentFilesTest::rowButtonsFollowTheMouse()
{
    for (const char* name : {"thirteen.pdf", "today.pdf"}) {
        RecentFileItemWidget* item = rowOf(m_list.get(), QLatin1String(name));
        const bool pinned = item->isPinned();
        QVERIFY(item->pinButton()->isVisible() == pinned);
        QVERIFY(!item->locateButton()->isVisible());
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(item, &enter);
        QVERIFY(item->pinButton()->isVisible());
        QVERIFY(item->locateButton()->isVisible());
        QVERIFY(item->removeButton()->isVisible());
        // QRect::right() is left + width - 1, so the extra 1 gives the true gap to the row's right
        // edge. The gaps of 70, 100 and 130 put the buttons 30 pixels apart.
        QCOMPARE(item->width() - item->removeButton()->geometry().right() - 1, 70);
        QCOMPARE(item->width() - item->locateButton()->geometry().right() - 1, 100);
        QCOMPARE(item->width() - item->pinButton()->geometry().right() - 1, 130);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(item, &leave);
        QCOMPARE(item->pinButton()->isVisible(), pinned);
        QVERIFY(!item->locateButton()->isVisible());
        QVERIFY(!item->removeButton()->isVisible());
    }
}

void RecentFilesTest::pinningMovesToTheTopOfTheGroup()
{
    rowOf(m_list.get(), "seven.pdf")->pinButton()->click();
    QCOMPARE(rowNames(m_list.get()), (QStringList{"seven.pdf", "thirteen.pdf", "fourteen.ofd", "today.pdf",
                                                  "yesterday.ofd", "six.ofd", "forty.pdf"}));
    QCOMPARE(rowOf(m_list.get(), "seven.pdf")->pinButton()->objectName(), QStringLiteral("Pin"));
    // The file was in the 7-day group before; pinning renews its time as well as its place.
    QCOMPARE(rowOf(m_list.get(), "seven.pdf")->findChild<QLabel*>("dateTime")->text(), QStringLiteral("今天"));

    // Unpinning also moves a row to the top of its new group: thirteen.pdf lands ahead of
    // today.pdf although its original time was 13 days old.
    rowOf(m_list.get(), "thirteen.pdf")->pinButton()->click();
    QCOMPARE(rowNames(m_list.get()), (QStringList{"seven.pdf", "fourteen.ofd", "thirteen.pdf", "today.pdf",
                                                  "yesterday.ofd", "six.ofd", "forty.pdf"}));
    QCOMPARE(rowOf(m_list.get(), "thirteen.pdf")->pinButton()->objectName(), QStringLiteral("Unpin"));
}

// Removing a row drops it from the list and the history but leaves the file on disk.
void RecentFilesTest::removeButtonForgetsTheFile()
{
    const int rows = m_list->count();
    rowOf(m_list.get(), "fourteen.ofd")->removeButton()->click();
    QCOMPARE(m_list->count(), rows - 1);
    QVERIFY(!m_list->contains(docPath("fourteen.ofd")));
    QVERIFY(!recorded("fourteen.ofd"));
    QVERIFY(QFile::exists(docPath("fourteen.ofd")));
}

void RecentFilesTest::missingFileIsForgotten()
{
    QSignalSpy selected(m_list.get(), &RecentFileListWidget::pathSelected);
    QVERIFY(QFile::remove(docPath("six.ofd")));
    // Has to exist before openItem, since the tip is counted right after the call with no waiting.
    BoxAnswerer answerer;
    m_list->openItem(m_list->indexOf(docPath("six.ofd")));
    QCOMPARE(answerer.tips().size(), 1);
    QVERIFY(answerer.tips().first().contains(QStringLiteral("文档不存在!")));
    QVERIFY(!m_list->contains(docPath("six.ofd")));
    QVERIFY(!recorded("six.ofd"));
    // A missing file must not be announced as selected, or a listener would try to open it.
    QCOMPARE(selected.count(), 0);
    QCOMPARE(m_list->count(), m_list->entries().size());
}

void RecentFilesTest::clickOpensAndMovesTheRow()
{
    QSignalSpy selected(m_list.get(), &RecentFileListWidget::pathSelected);
    const QString path = docPath("forty.pdf");
    // visualItemRect gives viewport coordinates, which is why the click goes to the viewport and
    // not to the list.
    const QRect rect = m_list->visualItemRect(m_list->item(m_list->indexOf(path)));
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.first().first().toString(), path);
    // Newest of the unpinned files now.
    QCOMPARE(rowNames(m_list.get()),
             (QStringList{"seven.pdf", "forty.pdf", "thirteen.pdf", "today.pdf", "yesterday.ofd"}));
    QCOMPARE(FileHistoryRecorder::instance()->records().first().path, path);
    QVERIFY(m_list->selectedItems().isEmpty());
}

void RecentFilesTest::keepsAtMostTheMaximum()
{
    // The limit takes effect on the existing list at once: five rows become four and
    // yesterday.ofd, the last one, drops out. It stays in force for the slots that follow.
    AppPreference::instance()->setMaxFileHistoryCount(4);
    QCOMPARE(rowNames(m_list.get()), (QStringList{"seven.pdf", "forty.pdf", "thirteen.pdf", "today.pdf"}));

    QFile file(docPath("new.pdf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    FileHistoryRecorder::instance()->addRecord(docPath("new.pdf"));
    // The new file enters below the pinned seven.pdf and pushes today.pdf out, keeping the count
    // at four.
    QCOMPARE(rowNames(m_list.get()), (QStringList{"seven.pdf", "new.pdf", "forty.pdf", "thirteen.pdf"}));

    // A path already listed keeps its place.
    const QStringList before = rowNames(m_list.get());
    FileHistoryRecorder::instance()->addRecord(docPath("thirteen.pdf"));
    QCOMPARE(rowNames(m_list.get()), before);
}

// The folder name holds characters with a meaning in URLs: parsed as URL text, "#" would start a
// fragment, "?" a query, and "%41" would decode to "A". The path must come back unchanged, which
// needs proper escaping.
void RecentFilesTest::locateOpensTheFolder()
{
    const QString folder = QDir::current().absoluteFilePath(QStringLiteral("odd #1 %41?x"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/a.pdf");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "openUrl");
    RecentFileItemWidget item(nullptr, QFileInfo(path), false);
    item.locateButton()->click();
    // Done before the checks, because a failing QCOMPARE returns at once and would leave the
    // handler pointing at a destroyed local object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    QCOMPARE(catcher.urls.size(), 1);
    const QUrl url = catcher.urls.first();
    QVERIFY(url.isLocalFile());
    QCOMPARE(url.toLocalFile(), folder);
    QVERIFY(!url.hasFragment());
    QVERIFY(!url.hasQuery());
}

// The 84-character name does not fit the label, so the text must differ from it and end in the
// single ellipsis character U+2026, not three dots. The file need not exist, as QFileInfo supplies
// its name from the path alone.
void RecentFilesTest::longNamesAreElided()
{
    const QString name = QString(80, QLatin1Char('n')) + QStringLiteral(".pdf");
    RecentFileItemWidget item(nullptr, QFileInfo(docPath(name)), false);
    const QString shown = item.findChild<QLabel*>("fileName")->text();
    QVERIFY(shown != name);
    QVERIFY(shown.endsWith(QChar(0x2026)));
}

QTEST_MAIN(RecentFilesTest)
#include "tst_recentfiles.moc"

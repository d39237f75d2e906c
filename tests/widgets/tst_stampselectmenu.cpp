// The stamp picker: its sections, a tile click, and custom stamp data that is broken or hostile.
#include "annotation/StampProvider.h"
#include "app/CustomStampSettings.h"
#include "app/FileUtils.h"
#include "widgets/StampSelectMenu.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

namespace {

// Writes the 30 x 20 picture on the first call and hands out the same file after that, so records
// built in different tests point at one path. The path is absolute because it is stored in the
// stamp list, where it must not depend on who reads it.
QString goodPicture()
{
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("good.png"));
    if (!QFile::exists(path)) {
        QImage image(30, 20, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        image.save(path);
    }
    return path;
}

// Builds one entry of the custom stamp list. Nothing is checked here, so a test can pass a path
// with no picture behind it or a name of any length.
QJsonObject record(const QString& name, const QString& path)
{
    return QJsonObject{{"name", name}, {"path", path}};
}

// Puts raw bytes where the settings keep their list, bypassing setCustomStamps(), which takes a
// QJsonArray and so could not carry malformed JSON. Truncate matters because the rows differ in
// length: the tail of a longer one would otherwise stay behind a shorter one. The file is closed
// when the helper returns, so a load() right after it finds the bytes on disk.
void writeStampFile(const QByteArray& bytes)
{
    QFile file(userConfigPath(QStringLiteral("stampRelative.json")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Resident memory of this process in KiB, from /proc.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The line looks like "VmRSS:   20480 kB": mid(6) drops the label, trimmed() the padding,
        // and the first field, 20480, is the number. If the line is absent the result is -1, which
        // the caller's check for a positive baseline turns into a failure.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Gives the picture a tile holds at this moment, null while it is still being decoded. The cast
// relies on a custom tile carrying StampCustomizeData. The returned copy shares the pixmap's data,
// so its cacheKey() is that of the tile's own picture.
QPixmap tilePicture(StampCustomizeWidget* tile)
{
    return static_cast<StampCustomizeData*>(tile->stampData().data())->pixmap;
}

// Waits until every tile shows its picture, decoded off the GUI thread.
bool allDecoded(const QList<StampCustomizeWidget*>& tiles)
{
    // qWaitFor keeps the event loop running between checks, which lets a result from another
    // thread reach the tiles; a plain sleep would hold it back. An empty list passes at once, so
    // callers check the number of tiles themselves.
    return QTest::qWaitFor([&tiles] {
        return std::all_of(tiles.begin(), tiles.end(), [](StampCustomizeWidget* t) { return !tilePicture(t).isNull(); });
    }, testwait::kStateTimeout);
}

// Collects the section captions by the labels' object name, in the order findChildren() returns
// them. The tests compare the whole list, so a section out of place fails just as a missing one
// does.
QStringList headings(StampSelectMenu& menu)
{
    QStringList texts;
    for (QLabel* label : menu.findChildren<QLabel*>(QStringLiteral("stampSectionLabel")))
        texts << label->text();
    return texts;
}

} // namespace

// The tests share one CustomStampSettings instance, and what one test stores is still there for
// the next. Each test therefore sets or loads its own list before it builds a menu, since the
// tiles are already there once the constructor returns.
class StampSelectMenuTest : public QObject {
    Q_OBJECT

private slots:
    void sectionsAndTiles();
    void tileClickAnnouncesItsStamp();
    void brokenCustomStamps_data();
    void brokenCustomStamps();
    void largePicturesCostTheirTileSize();
    void tilesStayDecodedUntilTheListChanges();
};

void StampSelectMenuTest::sectionsAndTiles()
{
    CustomStampSettings::instance()->setCustomStamps(QJsonArray());
    {
        // This menu lives in its own block so that it is gone before the list changes; the second
        // half then looks at a menu built from the new list.
        StampSelectMenu menu(nullptr);
        QCOMPARE(headings(menu), (QStringList{"标准商务", "动态"}));
        QCOMPARE(menu.findChildren<StampStandardWidget*>().size(), 12);
        QCOMPARE(menu.findChildren<StampDynamicWidget*>().size(), 4);
        QVERIFY(menu.findChildren<StampCustomizeWidget*>().isEmpty());
    }
    QJsonArray seven;
    for (int i = 0; i < 7; ++i)
        seven.append(record(QStringLiteral("s%1").arg(i), goodPicture()));
    CustomStampSettings::instance()->setCustomStamps(seven);
    StampSelectMenu menu(nullptr);
    QCOMPARE(headings(menu), (QStringList{"自定义", "标准商务", "动态"}));
    const QList<StampCustomizeWidget*> custom = menu.findChildren<StampCustomizeWidget*>();
    QCOMPARE(custom.size(), 7);
    // The tiles get their final positions when the menu is laid out for showing, so x() and y()
    // are read after it has become visible.
    menu.popup(QPoint(0, 0));
    QTRY_VERIFY(menu.isVisible());
    // Rows of three: the seventh starts the third row.
    QCOMPARE(custom.at(6)->x(), custom.at(0)->x());
    // Seven tiles in rows of three fill 3 + 3 + 1 places, so the tiles 0, 3 and 6 begin the three
    // rows and must lie one below the other.
    QVERIFY(custom.at(6)->y() > custom.at(3)->y() && custom.at(3)->y() > custom.at(0)->y());
    menu.hide();
}

void StampSelectMenuTest::tileClickAnnouncesItsStamp()
{
    CustomStampSettings::instance()->setCustomStamps(QJsonArray());
    StampSelectMenu menu(nullptr);
    QSignalSpy selected(&menu, &StampSelectMenu::stampSelected);
    menu.popup(QPoint(0, 0));
    QTRY_VERIFY(menu.isVisible());
    // "Approve" and the dynamic "Authorized" share a caption but are different stamps.
    StampStandardWidget* approve = menu.findChildren<StampStandardWidget*>().at(0);
    // Press and release are both sent because a tile ignores a release that had no press before
    // it.
    QTest::mousePress(approve, Qt::LeftButton);
    QTest::mouseRelease(approve, Qt::LeftButton);
    QCOMPARE(selected.size(), 1);
    // No waiting here: the click must have closed the menu by the time the release has been
    // handled.
    QVERIFY(!menu.isVisible());
    const auto stamp = selected.at(0).at(0).value<IStampDataBase::Ptr>();
    QCOMPARE(stamp->name(), QStringLiteral("Approve"));
    QCOMPARE(stamp->type(), 0);
    // Built-in stamps are told apart by type as well as name: 0 for a standard tile, 1 for a
    // dynamic one. Index 3 is the last of the four dynamic tiles.
    QCOMPARE(menu.findChildren<StampDynamicWidget*>().at(3)->stampData()->name(), QStringLiteral("Authorized"));
    QCOMPARE(menu.findChildren<StampDynamicWidget*>().at(3)->stampData()->type(), 1);

    // Escape closes it without a stamp.
    menu.popup(QPoint(0, 0));
    QTRY_VERIFY(menu.isVisible());
    QTest::keyClick(&menu, Qt::Key_Escape);
    QTRY_VERIFY(!menu.isVisible());
    // Still the one signal from the click above, so closing by key announced nothing.
    QCOMPARE(selected.size(), 1);
}

// Each row gives the bytes of the settings file and the number of custom tiles expected from them.
// Where tiles are expected the good record comes last, because the test clicks the last tile: a
// broken record must not keep the ones after it from working.
void StampSelectMenuTest::brokenCustomStamps_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("tiles");
    const QJsonObject good = record("好", goodPicture());
    // Takes any JSON value rather than an array, so that one row can put a plain string where the
    // list belongs.
    const auto fileOf = [](const QJsonValue& stamps) {
        return QJsonDocument(QJsonObject{{"CustomStamps", stamps}}).toJson();
    };
    // A file with a picture's suffix and text inside. It is closed before the rows are used so
    // that its content is on disk; fileName() still answers afterwards.
    QFile text(QDir::current().absoluteFilePath("notes.png"));
    text.open(QIODevice::WriteOnly);
    text.write("just some words, no picture");
    text.close();
    // An unreadable picture does not cost the record its tile: name and path are both there, so
    // the broken and the good record make two.
    QTest::newRow("missing picture") << fileOf(QJsonArray{record("缺", QDir::current().absoluteFilePath("gone.png")), good}) << 2;
    QTest::newRow("text file as picture") << fileOf(QJsonArray{record("文", text.fileName()), good}) << 2;
    // The text stops in the middle of a record, so it does not parse at all and no custom tile
    // appears.
    QTest::newRow("not JSON") << QByteArray("{ \"CustomStamps\": [ {\"name\": ") << 0;
    QTest::newRow("stamps not a list") << fileOf(QJsonValue("好")) << 0;
    // Five entries, one usable: the first has no path, the second no name, the third is a number
    // instead of an object, and the fourth has a number for its name.
    QTest::newRow("records without name or path")
        << fileOf(QJsonArray{QJsonObject{{"name", "无路径"}}, QJsonObject{{"path", goodPicture()}}, 42,
                             QJsonObject{{"name", 7}, {"path", goodPicture()}}, good})
        << 1;
    // 1 << 20 is 1048576 characters. The record is well formed and its picture exists, so the
    // length of the name alone drops it and one tile remains.
    QTest::newRow("name of a megabyte")
        << fileOf(QJsonArray{record(QString(1 << 20, QLatin1Char('x')), goodPicture()), good}) << 1;
    // The records are all the same, so the expected 1000 also shows that equal names and paths are
    // not merged into one tile.
    QJsonArray many;
    for (int i = 0; i < 10000; ++i)
        many.append(good);
    // Past the first thousand records the rest are skipped.
    QTest::newRow("ten thousand records") << fileOf(many) << 1000;
}

void StampSelectMenuTest::brokenCustomStamps()
{
    QFETCH(QByteArray, file);
    QFETCH(int, tiles);
    writeStampFile(file);
    // The settings object already exists from earlier tests, so it has to read the file again
    // before a menu is built.
    CustomStampSettings::instance()->load();
    StampSelectMenu menu(nullptr);
    const QList<StampCustomizeWidget*> custom = menu.findChildren<StampCustomizeWidget*>();
    QCOMPARE(custom.size(), tiles);
    menu.popup(QPoint(0, 0));
    QTRY_VERIFY(menu.isVisible());
    QSignalSpy selected(&menu, &StampSelectMenu::stampSelected);
    // Every tile paints; the good stamp comes with its picture.
    menu.grab();
    // With custom tiles the last one must deliver the good stamp. Without any, a built-in tile is
    // clicked instead, which shows that a useless file leaves the rest of the menu working.
    if (tiles > 0) {
        StampCustomizeWidget* last = custom.last();
        QTest::mousePress(last, Qt::LeftButton);
        QTest::mouseRelease(last, Qt::LeftButton);
        QCOMPARE(selected.size(), 1);
        // dynamicCast gives a null pointer for any other kind of stamp data, which the next check
        // catches before the picture is touched.
        const auto stamp = selected.at(0).at(0).value<IStampDataBase::Ptr>().dynamicCast<StampCustomizeData>();
        QVERIFY(stamp);
        QCOMPARE(stamp->name(), QStringLiteral("好"));
        // The tile may be clicked before its picture is decoded. The stamp shares the tile's data
        // object, so the picture turns up in it later, even with the menu already closed.
        QTRY_VERIFY(!stamp->pixmap.isNull());
    } else {
        StampStandardWidget* draft = menu.findChildren<StampStandardWidget*>().at(2);
        QTest::mousePress(draft, Qt::LeftButton);
        QTest::mouseRelease(draft, Qt::LeftButton);
        QCOMPARE(selected.size(), 1);
    }
    QVERIFY(!menu.isVisible());
}

// Five 6000 x 6000 pictures (137 MiB each when decoded whole): the tiles are decoded at their
// own size, the chosen stamp carries its tile's picture and placing it asks for one picture at
// the stamp's size, so the menu costs megabytes, not gigabytes.
void StampSelectMenuTest::largePicturesCostTheirTileSize()
{
    const QString first = QDir::current().absoluteFilePath(QStringLiteral("large0.jpg"));
    {
        // The image stays inside this block so that its own 137 MiB (6000 * 6000 * 4 bytes) is
        // released before the baseline is measured.
        QImage image(6000, 6000, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        QVERIFY(image.save(first, "JPG", 50));
    }
    QJsonArray stamps;
    for (int i = 0; i < 5; ++i) {
        const QString path = QDir::current().absoluteFilePath(QStringLiteral("large%1.jpg").arg(i));
        // Encoding happens once and the other four files are copies. QFile::copy does not
        // overwrite, so large1.jpg to large4.jpg must not exist beforehand.
        QVERIFY(i == 0 || QFile::copy(first, path));
        stamps.append(record(QStringLiteral("大图%1").arg(i), path));
        // The provider is given the same names as the menu, because the chosen stamp is later
        // looked up there by its name.
        StampProvider::instance()->addImageStampFile(QStringLiteral("大图%1").arg(i), path);
    }
    CustomStampSettings::instance()->setCustomStamps(stamps);

    const qint64 before = residentKiB();
    QVERIFY(before > 0);
    StampSelectMenu menu(nullptr);
    QSignalSpy selected(&menu, &StampSelectMenu::stampSelected);
    menu.popup(QPoint(0, 0));
    QTRY_VERIFY(menu.isVisible());
    menu.grab();
    const QList<StampCustomizeWidget*> tiles = menu.findChildren<StampCustomizeWidget*>();
    QCOMPARE(tiles.size(), 5);
    // Memory is measured after all five pictures have arrived; measured earlier, the figure would
    // miss decoding still under way.
    QVERIFY(allDecoded(tiles));
    for (StampCustomizeWidget* tile : tiles) {
        const QPixmap shown = static_cast<StampCustomizeData*>(tile->stampData().data())->pixmap;
        QVERIFY(!shown.isNull());
        QVERIFY2(shown.width() <= tile->width() && shown.height() <= tile->height(),
                 qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(shown.width()).arg(shown.height())
                                .arg(tile->width()).arg(tile->height())));
    }
    // One picture decoded whole would take 137 MiB.
    QVERIFY2(residentKiB() - before < 64 * 1024, qPrintable(QString::number(residentKiB() - before)));

    QTest::mousePress(tiles.at(2), Qt::LeftButton);
    QTest::mouseRelease(tiles.at(2), Qt::LeftButton);
    QCOMPARE(selected.size(), 1);
    const auto stamp = selected.at(0).at(0).value<IStampDataBase::Ptr>();
    QCOMPARE(stamp->name(), QStringLiteral("大图2"));
    QVERIFY(static_cast<StampCustomizeData*>(stamp.data())->pixmap.width() <= tiles.at(2)->width());
    const QPixmap placed = StampProvider::instance()->imageStamp(stamp->name(), QSize(550, 800));
    // The square picture is fitted into 550 x 800 with its proportions kept, so the narrower side
    // decides and the result is 550 x 550.
    QCOMPARE(placed.size(), QSize(550, 550));
    // Measured against the same baseline as before, so the tiles and the placed picture together
    // must stay under 64 MiB, less than half of one picture decoded whole.
    QVERIFY2(residentKiB() - before < 64 * 1024, qPrintable(QString::number(residentKiB() - before)));
}

namespace {

// The pictures the custom tiles of a menu built now show, once painted.
QList<QPixmap> shownTiles()
{
    // The menu dies with this call. Pictures that two calls have in common must therefore have
    // been kept somewhere outside the menu.
    StampSelectMenu menu(nullptr);
    menu.popup(QPoint(0, 0));
    if (!QTest::qWaitFor([&menu] { return menu.isVisible(); }, testwait::kStateTimeout))
        return {};
    // Painting is what makes a tile ask for its picture, so the menu is painted before waiting.
    // When the wait fails the result is an empty list, which the callers' size checks report.
    menu.grab();
    const QList<StampCustomizeWidget*> tiles = menu.findChildren<StampCustomizeWidget*>();
    if (!allDecoded(tiles))
        return {};
    QList<QPixmap> shown;
    for (StampCustomizeWidget* tile : tiles)
        shown << tilePicture(tile);
    menu.hide();
    return shown;
}

} // namespace

// A menu opened again shows the pictures decoded for the one before; a change of the list, or
// of a picture's file, decodes anew.
void StampSelectMenuTest::tilesStayDecodedUntilTheListChanges()
{
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("kept.png"));
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QVERIFY(image.save(path));
    const QJsonArray one{record(QStringLiteral("留"), path)};
    CustomStampSettings::instance()->setCustomStamps(one);
    const QList<QPixmap> first = shownTiles();
    QCOMPARE(first.size(), 1);
    QVERIFY(!first.at(0).isNull());

    const QList<QPixmap> again = shownTiles();
    QCOMPARE(again.size(), 1);
    // Two pixmaps have the same cacheKey() when they share their data, so equal keys mean the
    // picture was reused; a second decoding would give a new key even for identical pixels.
    QCOMPARE(again.at(0).cacheKey(), first.at(0).cacheKey());

    CustomStampSettings::instance()->setCustomStamps(QJsonArray{one.at(0), record(QStringLiteral("另"), goodPicture())});
    const QList<QPixmap> grown = shownTiles();
    QCOMPARE(grown.size(), 2);
    // The first record is unchanged, yet its picture is new: a change anywhere in the list
    // discards what was decoded for the old one. The line after next shows that the new list is
    // kept in turn.
    QVERIFY(grown.at(0).cacheKey() != first.at(0).cacheKey());
    QCOMPARE(shownTiles().at(1).cacheKey(), grown.at(1).cacheKey());

    // The same list over a picture drawn anew in another colour and size.
    CustomStampSettings::instance()->setCustomStamps(one);
    const QList<QPixmap> before = shownTiles();
    QImage changed(200, 300, QImage::Format_RGB32);
    changed.fill(Qt::yellow);
    // Overwrites the file under the same path without touching the settings, so the file itself is
    // all that can reveal the change.
    QVERIFY(changed.save(path));
    const QList<QPixmap> after = shownTiles();
    QCOMPARE(after.size(), 1);
    QVERIFY(after.at(0).cacheKey() != before.at(0).cacheKey());
    // The centre pixel proves that the new content is shown, where a different key alone would
    // merely prove another decoding.
    QCOMPARE(after.at(0).toImage().pixelColor(after.at(0).width() / 2, after.at(0).height() / 2), QColor(Qt::yellow));
}

QTEST_MAIN(StampSelectMenuTest)
#include "tst_stampselectmenu.moc"

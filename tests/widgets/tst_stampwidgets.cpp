/*
 * Checks the stamp tiles by painting them off screen and then reading either the pixels or the
 * stamp data they carry. The data is a shared object: painting a text tile brings its font and
 * frame up to date, and a test reads them through the same pointer a receiver of the stamp would
 * hold. Picture tiles are judged by where blue pixels land, hovering by the number of grey ones. A
 * tile given a file instead of a pixmap gets its picture through StampTileCache, which answers
 * null at first and signals when the decoded picture is ready.
 */
#include "WidgetTestSupport.h"

#include "annotation/StampProvider.h"
#include "app/Units.h"
#include "widgets/StampTileCache.h"
#include "widgets/StampWidgets.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFontMetrics>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {
// An unchecked cast, meant for the data of text tiles. The result is a bare pointer and stays
// valid while the tile, or another shared pointer, holds the data.
StampTextData* textData(const IStampDataBase::Ptr& p)
{
    return static_cast<StampTextData*>(p.data());
}

// Painted grey pixels (the hover frame; the stamp itself is red).
int greyPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Pixels with alpha 0 were not painted and do not count. Black and white have three
            // equal channels too, so they are counted as grey.
            if (c.alpha() > 0 && c.red() == c.green() && c.green() == c.blue())
                ++n;
        }
    return n;
}

// The bounds of the pixels painted in colour (a picture drawn in blue).
QRect bluePixels(const QImage& image)
{
    // Starts as a null rectangle, and uniting that with the first pixel gives just that pixel. If
    // nothing blue is found it stays null, which the tests compare with QRect() or test with
    // isValid().
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 0 && c.blue() > c.red())
                bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}

// A new QPixmap has undefined content, so it is filled before use; bluePixels() then finds the
// whole picture.
QPixmap bluePicture(const QSize& size)
{
    QPixmap picture(size);
    picture.fill(Qt::blue);
    return picture;
}
} // namespace

// Tiles are created on the stack or under a window that is, so none outlives its test. The
// exception to this separation is the tile cache, a single instance for the process, which is used
// with paths in a temporary folder.
class StampWidgetsTest : public QObject {
    Q_OBJECT
private slots:
    void standardTileData()
    {
        StampStandardWidget tile(QStringLiteral("Approved"), QStringLiteral("已批准"), Qt::red, nullptr);
        IStampDataBase::Ptr data = tile.stampData();
        QCOMPARE(data->type(), 0);
        QCOMPARE(data->name(), QStringLiteral("Approved"));
        // Both calls must return the same object, not equal copies. The renaming that follows
        // shows the consequence: a change made through one pointer is seen through the other.
        QCOMPARE(data.data(), tile.stampData().data());
        data->setName(QStringLiteral("Renamed"));
        QCOMPARE(tile.stampData()->name(), QStringLiteral("Renamed"));
        // family() returns the name that was asked for, so this holds on machines where the font
        // is not installed.
        QCOMPARE(textData(data)->font.family(), QStringLiteral("黑体"));
        QVERIFY(textData(data)->font.italic());
    }

    void frameFollowsTheCaption_data()
    {
        // Tile sizes picked for their edges: a caption that fits, one wider than its tile, and a
        // tile too low for its margins, where 20 - 32 = -12 leaves no height for text and the
        // minimum of 10 applies.
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QSize>("size");
        QTest::newRow("short") << "已批准" << QSize(200, 60);
        QTest::newRow("longer than the tile") << "这是一个非常非常长的图章标题文字" << QSize(120, 60);
        QTest::newRow("tiny tile") << "草稿" << QSize(80, 20);
    }

    void frameFollowsTheCaption()
    {
        QFETCH(QString, caption);
        QFETCH(QSize, size);
        StampStandardWidget tile(QStringLiteral("k"), caption, Qt::blue, nullptr);
        tile.resize(size);
        // The tile is never shown, so grab() is what makes it paint and work out the font size and
        // frame for the new size.
        tile.grab();
        StampTextData* data = textData(tile.stampData());
        // A copy, so fitting it does not touch the font the tile is being tested on.
        QFont expected = data->font;
        fitFontPixelSize(expected, size.height() - 32, 10);
        QCOMPARE(data->font.pixelSize(), expected.pixelSize());
        QVERIFY(data->font.pixelSize() >= 10);
        const int tw = QFontMetrics(data->font).horizontalAdvance(caption);
        // The frame starts 8 pixels in and follows the text, not the tile: a caption 60 wide gives
        // a frame 100 wide, even if the tile is narrower. Its height does follow the tile, 60 - 16
        // = 44.
        QCOMPARE(data->frame, QRectF(8, 8, tw + 40, size.height() - 16));
    }

    void dynamicTileWithoutTextShowsTheTime()
    {
        StampDynamicWidget tile(QStringLiteral("d"), QStringLiteral("已审核"), QString(), Qt::darkGreen, nullptr);
        // The temporary shared pointer is gone after this line, but the tile holds the data as
        // well, so the bare pointer stays good for the rest of the test.
        auto* data = static_cast<StampDynamicData*>(tile.stampData().data());
        QCOMPARE(tile.stampData()->type(), 1);
        QCOMPARE(data->inset, 4);
        // No seal identity is stored in a fresh home: a leading blank, then the date.
        QVERIFY(data->dateText.startsWith(QLatin1Char(' ')));
        // mid(1) skips the blank. The two minutes allowed below cover a slow run between building
        // the tile and reading the clock.
        const QDateTime shown = QDateTime::fromString(data->dateText.mid(1), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        QVERIFY(shown.isValid());
        QVERIFY(qAbs(shown.secsTo(QDateTime::currentDateTime())) < 120);

        tile.resize(220, 70);
        tile.grab();
        QFont caption = data->font;
        // The caption gets 60 and the date 40 percent of the height left by the margins: 70 - 28 =
        // 42, so 25 and 16 pixels after rounding down.
        fitFontPixelSize(caption, int((70 - 28) * 0.6), 10);
        const int tw1 = QFontMetrics(caption).horizontalAdvance(QStringLiteral("已审核"));
        QFont date = data->font;
        fitFontPixelSize(date, int((70 - 28) * 0.4), 10);
        const int tw2 = QFontMetrics(date).horizontalAdvance(data->dateText);
        // One frame surrounds both lines, so the wider of the two sets its width.
        QCOMPARE(data->frame, QRectF(8, 8, qMax(tw1, tw2) + 40, 70 - 16));
    }

    void dynamicTileKeepsGivenText()
    {
        StampDynamicWidget tile(QStringLiteral("d"), QStringLiteral("已审核"), QStringLiteral("张三 2024-01-01"),
                                Qt::darkGreen, nullptr);
        // Text passed in is kept as it is; no name or time is put in front of it.
        QCOMPARE(static_cast<StampDynamicData*>(tile.stampData().data())->dateText, QStringLiteral("张三 2024-01-01"));
    }

    void clickNeedsAPress()
    {
        QWidget window;
        auto* tile = new StampStandardWidget(QStringLiteral("k"), QStringLiteral("草稿"), Qt::red, &window);
        tile->resize(120, 50);
        window.resize(300, 100);
        window.show();
        QSignalSpy spy(tile, &StampWidgetBase::clicked);
        // A release on its own, as happens when the button went down elsewhere, must not count as
        // a click.
        QTest::mouseRelease(tile, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(spy.count(), 0);
        QTest::mousePress(tile, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        // The point (250, 90) lies outside the 120 x 50 tile, and the click counts all the same:
        // the press decides, not the place of the release.
        QTest::mouseRelease(tile, Qt::LeftButton, Qt::NoModifier, QPoint(250, 90));
        QCOMPARE(spy.count(), 1);
    }

    void hoverFrame()
    {
        StampStandardWidget tile(QStringLiteral("k"), QStringLiteral("草稿"), Qt::red, nullptr);
        tile.resize(160, 60);
        QCOMPARE(greyPixels(tile.grab().toImage()), 0);
        // The event is sent directly instead of moving the pointer, so the result does not depend
        // on where the mouse happens to be. sendEvent() returns after the tile has handled it.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&tile, &enter);
        // The limit below is 2 * (160 + 60) = 440. A single line of pixels along the tile's outer
        // edge has 436, so a few stray grey pixels in the caption cannot pass for the frame.
        QVERIFY(tile.isHovered());
        // The frame runs round the tile.
        QVERIFY(greyPixels(tile.grab().toImage()) > 2 * (160 + 60));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&tile, &leave);
        QCOMPARE(greyPixels(tile.grab().toImage()), 0);
    }

    void dataOutlivesTheTile()
    {
        IStampDataBase::Ptr data;
        {
            StampStandardWidget tile(QStringLiteral("keep"), QStringLiteral("草稿"), Qt::red, nullptr);
            // The second reference to the data. When the tile is destroyed at the end of the
            // block, this one keeps the object alive.
            data = tile.stampData();
        }
        QCOMPARE(data->name(), QStringLiteral("keep"));
    }

    void customTileFitsThePicture_data()
    {
        // The expected places follow from a space that begins at (2, 2) and is 2 pixels smaller
        // than the tile each way. For 80 x 20 in a 50 x 50 tile the space is 48 x 48: the width
        // becomes 48, the height 48 * 20 / 80 = 12, and centring puts the top at 2 + (48 - 12) / 2
        // = 20.
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("tile");
        QTest::addColumn<QRect>("drawn");
        QTest::newRow("wide in a square") << QSize(80, 20) << QSize(50, 50) << QRect(2, 20, 48, 12);
        QTest::newRow("tall in a square") << QSize(20, 80) << QSize(50, 50) << QRect(20, 2, 12, 48);
        // Small pictures are scaled up too: 10 x 10 grows to the full 40 of the 60 x 40 space,
        // with its left edge at 2 + (60 - 40) / 2 = 12.
        QTest::newRow("small one grows") << QSize(10, 10) << QSize(62, 42) << QRect(12, 2, 40, 40);
    }

    void customTileFitsThePicture()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, tile);
        QFETCH(QRect, drawn);
        StampCustomizeWidget widget(QStringLiteral("mine"), bluePicture(picture), nullptr);
        widget.resize(tile);
        QCOMPARE(bluePixels(widget.grab().toImage()), drawn);
        QCOMPARE(widget.stampData()->type(), 2);
        QCOMPARE(widget.stampData()->name(), QStringLiteral("mine"));
    }

    // A tile of a picture file paints at once without it and shows it once it is decoded on a
    // thread of its own, at the tile's size, 16 bits a channel too; the cache answers the same.
    void customTileDecodesOffTheGuiThread()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("deep.png"));
        QImage deep(1600, 1200, QImage::Format_RGBA64);
        deep.fill(Qt::blue);
        QVERIFY(deep.save(path, "PNG"));
        StampCustomizeWidget widget(QStringLiteral("deep"), QPixmap(), nullptr);
        widget.resize(82, 52);
        widget.setPictureFile(path);
        // Reads the tile's data anew on each call, because the pixmap is replaced when decoding
        // finishes and an earlier copy would stay null.
        const auto picture = [&widget] { return static_cast<StampCustomizeData*>(widget.stampData().data())->pixmap; };
        // Painted, and the picture asked for, without waiting for it.
        QCOMPARE(bluePixels(widget.grab().toImage()), QRect());
        QVERIFY(picture().isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!picture().isNull(), testwait::kStateTimeout);
        // The tile of 82 x 52 leaves 80 x 50 for the picture. At 4:3 the height limits it, and 50
        // * 4 / 3 is cut to 66. Centred, it begins at 2 + (80 - 66) / 2 = 9, as the next line
        // checks.
        QCOMPARE(picture().size(), QSize(66, 50));
        QCOMPARE(bluePixels(widget.grab().toImage()), QRect(9, 2, 66, 50));

        StampTileCache& cache = StampTileCache::instance();
        // The spy is in place before the request, so the signal cannot slip by unseen.
        QSignalSpy ready(&cache, &StampTileCache::pictureReady);
        // Another size of the same file counts as a new picture: the one decoded for the tile is
        // not handed out here, and the first answer is null.
        QVERIFY(cache.picture(path, QSize(40, 40)).isNull());
        QVERIFY(ready.wait(testwait::kStateTimeout));
        QCOMPARE(ready.at(0).at(0).toString(), path);
        // Asked again with the same path and size, the cache now has the answer, 1600 x 1200
        // fitted into 40 x 40 as 40 x 30.
        QCOMPARE(cache.picture(path, QSize(40, 40)).size(), QSize(40, 30));
    }

    // The picker hands the catalogue's picture on; one that could not be loaded is a null
    // pixmap, and the tile shows an empty preview with its hover frame.
    void customTileOfABrokenPicture_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("cut short") << "truncated";
        QTest::newRow("not a picture") << "text";
    }

    void customTileOfABrokenPicture()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("stamp.png"));
        if (kind == QLatin1String("folder")) {
            // A folder bearing the picture's name: the path exists, yet there is no file to read.
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("stamp.png")));
        } else if (kind != QLatin1String("missing")) {
            QByteArray bytes = "not a picture at all";
            if (kind == QLatin1String("truncated")) {
                QBuffer buffer;
                buffer.open(QIODevice::WriteOnly);
                bluePicture(QSize(40, 40)).save(&buffer, "PNG");
                // Half of a real PNG begins with a valid signature, so it is recognised as a
                // picture and fails later, while being read, unlike the plain text.
                bytes = buffer.data().left(buffer.data().size() / 2);
            }
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        StampCustomizeWidget widget(QStringLiteral("坏图章"), StampProvider::loadPicture(path), nullptr);
        widget.resize(60, 40);
        QVERIFY(!bluePixels(widget.grab().toImage()).isValid());
        QCOMPARE(greyPixels(widget.grab().toImage()), 0);
        // Hovering must work without a picture. The limit below, 2 * (58 + 38) = 192, is the pixel
        // count of a thin line drawn round a 58 x 38 rectangle.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&widget, &enter);
        // The frame runs round the tile.
        QVERIFY(greyPixels(widget.grab().toImage()) >= 2 * (58 + 38));
        QCOMPARE(widget.stampData()->name(), QStringLiteral("坏图章"));
    }

    void customDataOutlivesTheTile()
    {
        IStampDataBase::Ptr data;
        {
            StampCustomizeWidget widget(QStringLiteral("keep"), bluePicture(QSize(8, 8)), nullptr);
            data = widget.stampData();
        }
        QCOMPARE(data->type(), 2);
        // The data keeps the picture at the size it was given, here with the widget already
        // destroyed.
        QCOMPARE(static_cast<StampCustomizeData*>(data.data())->pixmap.size(), QSize(8, 8));
    }
};

QTEST_MAIN(StampWidgetsTest)
#include "tst_stampwidgets.moc"

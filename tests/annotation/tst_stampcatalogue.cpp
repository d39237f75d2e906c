// The stamp catalogue: standard, dynamic and image stamps found by their names, their
// templates and pictures, changes to image stamps, pictures that cannot be read, and readers
// on another thread while the tables change.
#include "annotation/StampProvider.h"
#include "app/CustomStampSettings.h"
#include "app/Units.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QtConcurrent>
#include <QtTest>

namespace {

// The expected sizes and outlines below are measured with this font, so it has to match the one
// the catalogue draws with.
QFont stampFont()
{
    QFont font(QStringLiteral("黑体"));
    font.setWeight(75);
    font.setItalic(true);
    return font;
}

// Writes a picture of one colour to the temporary folder and returns its path. A file of the same
// name is overwritten, so callers use different names.
QString picturePath(const QString& name, const QSize& size, const QColor& color)
{
    const QString path = QDir::temp().filePath(name);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    image.save(path, "PNG");
    return path;
}

// An outline carries its colour in the pen, other items in the brush.
QColor firstColor(const StampPainterPathWorker::Ptr& stamp)
{
    const auto item = stamp->items.value(0);
    return item->kind == StampPathItem::Outline ? item->pen.color() : item->brush.color();
}

} // namespace

// The tests share one catalogue, made in initTestCase and kept for the whole run. Image stamps
// added by one test stay visible to the next unless removed, so the tests use names of their own
// or remove what they added.
class TestStampCatalogue : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void standardStamps_data();
    void standardStamps();
    void dynamicStamps_data();
    void dynamicStamps();
    void unknownNames();
    void dynamicSecondLine();
    void colours_data();
    void colours();
    void imageScaling_data();
    void imageScaling();
    void pictureFilesAtEveryDepth_data();
    void pictureFilesAtEveryDepth();
    void customStampsFromSettings();
    void updatingAnImageStamp();
    void imageNamesByCase();
    void readersWhileTheTablesChange();
};

void TestStampCatalogue::initTestCase()
{
    // The user's own stamps, read when the catalogue is made; two of them cannot be loaded.
    QFile junk(QDir::temp().filePath("junk.png"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture at all");
    junk.close();
    // Has to come before the first call of instance() below, because the settings are read when
    // the catalogue is made. One picture is good, one path does not exist, and one file exists but
    // is no image.
    CustomStampSettings::instance()->setCustomStamps(QJsonArray{
        QJsonObject{{"name", "自定义图章"}, {"path", picturePath("mine.png", QSize(60, 40), Qt::blue)}},
        QJsonObject{{"name", "缺失图章"}, {"path", QDir::temp().filePath("missing/none.png")}},
        QJsonObject{{"name", "坏图章"}, {"path", junk.fileName()}},
    });
    QVERIFY(StampProvider::instance());
}

void TestStampCatalogue::standardStamps_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::newRow("caption") << "已批准" << "已批准";
    QTest::newRow("capitals") << "APPROVED" << "已批准";
    QTest::newRow("english") << "Draft" << "草稿";
    QTest::newRow("long") << "NOT FOR PUBLIC RELEASE" << "不公开发布";
    // Names match without regard to case, as other programs write them.
    QTest::newRow("lower case") << "approve" << "已批准";
    QTest::newRow("other program's name") << "Approved" << "已批准";
}

void TestStampCatalogue::standardStamps()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    const StampProvider* provider = StampProvider::instance();
    // The kinds seen in these tests are 0 for an unknown name, 1 for a drawn stamp and 2 for an
    // image stamp.
    QCOMPARE(provider->stampKind(name), 1);
    QVERIFY(provider->isPathStamp(name));
    const auto stamp = provider->stampPainterPath(name, false);
    QVERIFY(stamp);
    // Stored once and shared.
    QCOMPARE(provider->stampPainterPath(name, false), stamp);
    QFont font = stampFont();
    fitFontPixelSize(font, 38, 10);
    // The width follows the caption: one that measures 114 in the fitted font gives a stamp 154
    // wide. The height stays 50, so the font has to be fitted exactly as the catalogue does it.
    QCOMPARE(stamp->size, QSize(QFontMetrics(font).horizontalAdvance(caption) + 40, 50));
    QCOMPARE(stamp->items.size(), 2);
    QCOMPARE(stamp->items[0]->kind, int(StampPathItem::Outline));
    QCOMPARE(stamp->items[0]->pen.widthF(), 4.0);
    // The frame is the first item and its path spans the stamp's whole size from the origin.
    QCOMPARE(stamp->items[0]->path.boundingRect(), QRectF(QPointF(0, 0), QSizeF(stamp->size)));
}

void TestStampCatalogue::dynamicStamps_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("dynamic");
    // The first four rows are dynamic by their name alone, with the flag false; the last is a
    // standard caption that the flag turns into a dynamic stamp.
    QTest::newRow("Authorized") << "Authorized" << false;
    QTest::newRow("Dynamic-已批准") << "Dynamic-已批准" << false;
    QTest::newRow("REVISED") << "REVISED" << false;
    QTest::newRow("revised") << "revised" << false;
    QTest::newRow("已批准 asked as dynamic") << "已批准" << true;
}

void TestStampCatalogue::dynamicStamps()
{
    QFETCH(QString, name);
    QFETCH(bool, dynamic);
    const StampProvider* provider = StampProvider::instance();
    QCOMPARE(provider->stampKind(name), 1);
    const auto first = provider->stampPainterPath(name, dynamic);
    const auto second = provider->stampPainterPath(name, dynamic);
    QVERIFY(first && second);
    // A dynamic stamp shows the time of its drawing, so it is built anew for each request and must
    // not be shared.
    QVERIFY(first != second);
    QCOMPARE(first->size.height(), 50);
    // Two lines of text and then the frame, which here is the last item and not the first as in a
    // standard stamp.
    QCOMPARE(first->items.size(), 3);
    QCOMPARE(first->items[2]->kind, int(StampPathItem::Outline));
    QCOMPARE(first->items[2]->path.boundingRect().width(), qreal(first->size.width()));
    // The frame is 10 wider than the wider of the two lines.
    const qreal lines =
        std::max(first->items[0]->path.boundingRect().right(), first->items[1]->path.boundingRect().right());
    // The lines are measured by their outlines, which need not end where the text's advance does,
    // so the width is checked within a margin of 16 instead of exactly.
    QVERIFY(first->size.width() >= lines && first->size.width() <= lines + 16);
}

void TestStampCatalogue::unknownNames()
{
    const StampProvider* provider = StampProvider::instance();
    // The first name is one letter longer than a known one, so a match on the beginning is not
    // enough; the empty name must find nothing either.
    for (const QString& name : {QStringLiteral("approves"), QStringLiteral("nothing"), QString()}) {
        QCOMPARE(provider->stampKind(name), 0);
        QVERIFY(!provider->contains(name));
        QVERIFY(!provider->stampPainterPath(name, false));
        QVERIFY(provider->imageStamp(name, QSize(550, 800)).isNull());
        QCOMPARE(provider->findStamp(name).kind, 0);
    }
    // Unlike stampKind, nameForKey minds the case: APPROVED finds a stamp but has no name here,
    // while Approve and Authorized both lead to the caption.
    QCOMPARE(provider->nameForKey(QStringLiteral("APPROVED")), QString());
    QCOMPARE(provider->nameForKey(QStringLiteral("Approve")), QStringLiteral("已批准"));
    QCOMPARE(provider->nameForKey(QStringLiteral("Authorized")), QStringLiteral("已批准"));
}

void TestStampCatalogue::dynamicSecondLine()
{
    // A fixed time with single-digit hour, minute and second shows that they are padded to two
    // digits.
    const QDateTime time(QDate(2026, 12, 13), QTime(8, 5, 9));
    // Relies on no identity being set yet. The separating space stays even when there is no name
    // in front of it.
    QCOMPARE(StampProvider::dynamicStampLine(time), QStringLiteral(" 2026-12-13 08:05:09"));
    CustomStampSettings::instance()->setSealIdentity({QStringLiteral("张三"), QString(), QString()});
    QCOMPARE(StampProvider::dynamicStampLine(time), QStringLiteral("张三 2026-12-13 08:05:09"));
    // The line drawn is that text at the time of the drawing.
    const auto stamp = StampProvider::buildDynamicStamp(QStringLiteral("已收到"), Qt::blue, stampFont(), 50, 6, time);
    QFont font = stampFont();
    fitFontPixelSize(font, 14, 10);
    QPainterPath expected;
    // Rebuilds the second line where the stamp should have it: 6 from the left, with its baseline
    // at the font's ascent plus 0.6 * 36 + 8 = 29.6. Equal bounding rectangles then mean the same
    // text, size and place.
    expected.addText(QPointF(6, QFontMetrics(font).ascent() + 0.6 * 36 + 8), font,
                     QStringLiteral("张三 2026-12-13 08:05:09"));
    QCOMPARE(stamp->items[1]->path.boundingRect(), expected.boundingRect());
    // Clears the identity again, since it would appear in dynamic stamps drawn by later tests.
    CustomStampSettings::instance()->setSealIdentity({});
}

void TestStampCatalogue::colours_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("color");
    const QColor green(107, 171, 19), red(210, 86, 84), blue(84, 167, 210);
    QTest::newRow("机密") << "机密" << red;
    QTest::newRow("草稿") << "草稿" << blue;
    QTest::newRow("已完成") << "已完成" << green;
    QTest::newRow("dynamic 已收到") << "Dynamic-已收到" << blue;
    QTest::newRow("dynamic 已修订") << "REVISED" << red;
}

void TestStampCatalogue::colours()
{
    QFETCH(QString, name);
    QFETCH(QColor, color);
    // The flag is false for the dynamic rows too, as their names alone select the dynamic form.
    const auto stamp = StampProvider::instance()->stampPainterPath(name, false);
    QVERIFY(stamp);
    // Frame and text share one colour, though it sits in the pen for the one and in the brush for
    // the other.
    for (const auto& item : stamp->items)
        QCOMPARE(item->kind == StampPathItem::Outline ? item->pen.color() : item->brush.color(), color);
    QCOMPARE(firstColor(stamp), color);
}

void TestStampCatalogue::imageScaling_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("scaled");
    // The smaller of the two factors wins: 550 / 1100 is 0.5 and 800 / 800 is 1, so both sides are
    // halved.
    QTest::newRow("wide") << QSize(1100, 800) << QSize(550, 400);
    // Here the height decides: 800 / 1000 is 0.8, less than 550 / 500, and gives 400 by 800.
    QTest::newRow("tall") << QSize(500, 1000) << QSize(400, 800);
    // A picture smaller than the limits keeps its size and is not enlarged.
    QTest::newRow("fits") << QSize(400, 300) << QSize(400, 300);
    QTest::newRow("both twice") << QSize(1100, 1600) << QSize(550, 800);
}

void TestStampCatalogue::imageScaling()
{
    QFETCH(QSize, size);
    QFETCH(QSize, scaled);
    const QString name = QStringLiteral("scaled %1x%2").arg(size.width()).arg(size.height());
    QPixmap picture(size);
    picture.fill(Qt::red);
    StampProvider::instance()->addImageStamp(name, picture);
    QCOMPARE(StampProvider::instance()->stampKind(name), 2);
    QCOMPARE(StampProvider::instance()->imageStamp(name, QSize(550, 800)).size(), scaled);
    StampProvider::instance()->removeStamp(name);
    QCOMPARE(StampProvider::instance()->stampKind(name), 0);
}

void TestStampCatalogue::pictureFilesAtEveryDepth_data()
{
    QTest::addColumn<int>("format"); // QImage::Format
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("scaled");
    QTest::newRow("8 bits") << int(QImage::Format_RGB32) << QSize(1100, 800) << QSize(550, 400);
    QTest::newRow("16 bits") << int(QImage::Format_RGBX64) << QSize(1100, 800) << QSize(550, 400);
    QTest::newRow("16 bits with alpha") << int(QImage::Format_RGBA64) << QSize(500, 1000) << QSize(400, 800);
    // Both sides shrink by 550 / 3000, as the width is the tighter limit for a square picture.
    QTest::newRow("16 bits grey") << int(QImage::Format_Grayscale16) << QSize(3000, 3000) << QSize(550, 550);
    QTest::newRow("16 bits that fits") << int(QImage::Format_RGBA64) << QSize(300, 200) << QSize(300, 200);
}

// A picture file is placed fitted into the stamp's size, in its own colours, whatever its depth.
void TestStampCatalogue::pictureFilesAtEveryDepth()
{
    QFETCH(int, format);
    QFETCH(QSize, size);
    QFETCH(QSize, scaled);
    QImage picture(size, QImage::Format(format));
    // A grey picture cannot hold the reddish colour, so that row uses a grey it can give back.
    const QColor colour = format == QImage::Format_Grayscale16 ? QColor(128, 128, 128) : QColor(200, 40, 90);
    picture.fill(colour);
    // Format and width in the file name keep the rows apart, as two of them use the same format.
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("deep%1-%2.png").arg(format).arg(size.width()));
    QVERIFY(picture.save(path, "PNG"));
    // Makes sure the file really has the depth the row is about; otherwise the 16-bit rows could
    // pass on an 8-bit picture.
    QCOMPARE(QImageReader(path).imageFormat(), picture.format());
    const QString name = QStringLiteral("depth %1").arg(path);
    StampProvider::instance()->addImageStampFile(name, path);
    const QImage placed = StampProvider::instance()->imageStamp(name, QSize(550, 800)).toImage();
    QCOMPARE(placed.size(), scaled);
    const QColor centre = placed.pixelColor(placed.rect().center());
    // A difference of 2 in each channel allows for rounding when the picture is scaled or its
    // depth reduced; the alpha has to stay fully opaque.
    QVERIFY2(qAbs(centre.red() - colour.red()) <= 2 && qAbs(centre.green() - colour.green()) <= 2
                 && qAbs(centre.blue() - colour.blue()) <= 2 && centre.alpha() == 255,
             qPrintable(centre.name(QColor::HexArgb)));
    StampProvider::instance()->removeStamp(name);
}

void TestStampCatalogue::customStampsFromSettings()
{
    const StampProvider* provider = StampProvider::instance();
    // At 60 by 40 the picture fits the limits and comes back unscaled.
    QCOMPARE(provider->imageStamp(QStringLiteral("自定义图章"), QSize(550, 800)).size(), QSize(60, 40));
    // Pictures that cannot be read are image stamps without a picture.
    for (const QString& name : {QStringLiteral("缺失图章"), QStringLiteral("坏图章")}) {
        // The stamps keep their kind, so a caller has to test the picture for null and not rely on
        // isImageStamp.
        QVERIFY(provider->isImageStamp(name));
        QVERIFY(provider->imageStamp(name, QSize(550, 800)).isNull());
        QVERIFY(!provider->stampPainterPath(name, false));
    }
    QVERIFY(StampProvider::loadPicture(QString()).isNull());
}

void TestStampCatalogue::updatingAnImageStamp()
{
    StampProvider* provider = StampProvider::instance();
    QPixmap small(10, 10);
    small.fill(Qt::green);
    provider->addImageStamp(QStringLiteral("A"), small);
    const QString path = picturePath("b.png", QSize(20, 30), Qt::yellow);
    // Replaces name and picture in one call: A is gone afterwards, and B has the new size of 20 by
    // 30.
    provider->updateImageStamp(QStringLiteral("A"), QStringLiteral("B"), path);
    QCOMPARE(provider->stampKind(QStringLiteral("A")), 0);
    QCOMPARE(provider->imageStamp(QStringLiteral("B"), QSize(550, 800)).size(), QSize(20, 30));
    QCOMPARE(provider->nameForKey(QStringLiteral("A")), QStringLiteral("A"));
    QCOMPARE(provider->nameForKey(QStringLiteral("B")), QString());
    // An unknown old name changes nothing.
    provider->updateImageStamp(QStringLiteral("none"), QStringLiteral("C"), QString());
    QCOMPARE(provider->stampKind(QStringLiteral("C")), 0);
}

// A name that matches exactly wins over one that matches without regard to case; a change asked
// in another case still finds its stamp.
void TestStampCatalogue::imageNamesByCase()
{
    StampProvider* provider = StampProvider::instance();
    QPixmap small(10, 10), large(20, 20);
    small.fill(Qt::red);
    large.fill(Qt::blue);
    provider->addImageStamp(QStringLiteral("Mark"), small);
    // The two names differ in case alone and still have to be kept as separate entries.
    provider->addImageStamp(QStringLiteral("MARK"), large);
    QCOMPARE(provider->imageStamp(QStringLiteral("Mark"), QSize(550, 800)).size(), QSize(10, 10));
    QCOMPARE(provider->imageStamp(QStringLiteral("MARK"), QSize(550, 800)).size(), QSize(20, 20));
    // This spelling equals neither name, so which of the two is found is left open and the kind
    // alone is checked.
    QCOMPARE(provider->stampKind(QStringLiteral("mark")), 2);

    provider->addImageStamp(QStringLiteral("Seal A"), small);
    // Given in small letters, the old name still has to find Seal A, which is gone afterwards; the
    // lookup and the removal below change the case as well.
    provider->updateImageStamp(QStringLiteral("seal a"), QStringLiteral("Seal B"),
                               picturePath("seal-b.png", QSize(30, 20), Qt::green));
    QCOMPARE(provider->stampKind(QStringLiteral("Seal A")), 0);
    QCOMPARE(provider->imageStamp(QStringLiteral("seal b"), QSize(550, 800)).size(), QSize(30, 20));
    provider->removeStamp(QStringLiteral("SEAL B"));
    QCOMPARE(provider->stampKind(QStringLiteral("Seal B")), 0);
}

void TestStampCatalogue::readersWhileTheTablesChange()
{
    StampProvider* provider = StampProvider::instance();
    QAtomicInt stop(0), started(0);
    // The lambda uses this function's locals by reference, so the function must not return before
    // the reader ends; waiting for its result below ensures that.
    QFuture<int> reader = QtConcurrent::run([&] {
        int found = 0;
        started.storeRelease(1);
        // The body runs at least once before the flag is looked at, so the count is above 0 even
        // if the reader is stopped at once.
        do {
            found += provider->stampKind(QStringLiteral("已批准")) == 1;
            // True whether or not the stamp is there at that moment; the point is to read an entry
            // that the other thread keeps adding and removing.
            found += provider->findStamp(QStringLiteral("volatile 7")).kind >= 0;
            found += provider->stampPainterPath(QStringLiteral("草稿"), false) ? 1 : 0;
        } while (!stop.loadAcquire());
        return found;
    });
    // Waits until the reader is running, so the changes are not over before it starts.
    while (!started.loadAcquire())
        QThread::yieldCurrentThread();
    QPixmap picture(4, 4);
    picture.fill(Qt::black);
    // 300 rounds of 20 additions and 20 removals make 12000 changes, enough for reads to fall
    // between them.
    for (int round = 0; round < 300; ++round) {
        for (int i = 0; i < 20; ++i)
            provider->addImageStamp(QStringLiteral("volatile %1").arg(i), picture);
        for (int i = 0; i < 20; ++i)
            provider->removeStamp(QStringLiteral("volatile %1").arg(i));
    }
    stop.storeRelease(1);
    // Blocks until the reader has seen the flag and returned, so the flag has to be set first or
    // this would wait forever.
    QVERIFY(reader.result() > 0);
    // The last round ended with the removals, so none of the volatile names may be left.
    QCOMPARE(provider->stampKind(QStringLiteral("volatile 3")), 0);
}

QTEST_MAIN(TestStampCatalogue)
#include "tst_stampcatalogue.moc"

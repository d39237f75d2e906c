#include "WidgetTestSupport.h"

#include "app/Units.h"
#include "widgets/StampWidgets.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QSignalSpy>

namespace {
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
            if (c.alpha() > 0 && c.red() == c.green() && c.green() == c.blue())
                ++n;
        }
    return n;
}
} // namespace

class StampWidgetsTest : public QObject {
    Q_OBJECT
private slots:
    void standardTileData()
    {
        StampStandardWidget tile(QStringLiteral("Approved"), QStringLiteral("已批准"), Qt::red, nullptr);
        IStampDataBase::Ptr data = tile.stampData();
        QCOMPARE(data->type(), 0);
        QCOMPARE(data->name(), QStringLiteral("Approved"));
        QCOMPARE(data.data(), tile.stampData().data());
        data->setName(QStringLiteral("Renamed"));
        QCOMPARE(tile.stampData()->name(), QStringLiteral("Renamed"));
        QCOMPARE(textData(data)->font.family(), QStringLiteral("黑体"));
        QVERIFY(textData(data)->font.italic());
    }

    void frameFollowsTheCaption_data()
    {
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
        tile.grab();
        StampTextData* data = textData(tile.stampData());
        QFont expected = data->font;
        fitFontPixelSize(expected, size.height() - 32, 10);
        QCOMPARE(data->font.pixelSize(), expected.pixelSize());
        QVERIFY(data->font.pixelSize() >= 10);
        const int tw = QFontMetrics(data->font).horizontalAdvance(caption);
        QCOMPARE(data->frame, QRectF(8, 8, tw + 40, size.height() - 16));
    }

    void dynamicTileWithoutTextShowsTheTime()
    {
        StampDynamicWidget tile(QStringLiteral("d"), QStringLiteral("已审核"), QString(), Qt::darkGreen, nullptr);
        auto* data = static_cast<StampDynamicData*>(tile.stampData().data());
        QCOMPARE(tile.stampData()->type(), 1);
        QCOMPARE(data->inset, 4);
        // No seal identity is stored in a fresh home: a leading blank, then the date.
        QVERIFY(data->dateText.startsWith(QLatin1Char(' ')));
        const QDateTime shown = QDateTime::fromString(data->dateText.mid(1), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        QVERIFY(shown.isValid());
        QVERIFY(qAbs(shown.secsTo(QDateTime::currentDateTime())) < 120);

        tile.resize(220, 70);
        tile.grab();
        QFont caption = data->font;
        fitFontPixelSize(caption, int((70 - 28) * 0.6), 10);
        const int tw1 = QFontMetrics(caption).horizontalAdvance(QStringLiteral("已审核"));
        QFont date = data->font;
        fitFontPixelSize(date, int((70 - 28) * 0.4), 10);
        const int tw2 = QFontMetrics(date).horizontalAdvance(data->dateText);
        QCOMPARE(data->frame, QRectF(8, 8, qMax(tw1, tw2) + 40, 70 - 16));
    }

    void dynamicTileKeepsGivenText()
    {
        StampDynamicWidget tile(QStringLiteral("d"), QStringLiteral("已审核"), QStringLiteral("张三 2024-01-01"),
                                Qt::darkGreen, nullptr);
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
        QTest::mouseRelease(tile, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(spy.count(), 0);
        QTest::mousePress(tile, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseRelease(tile, Qt::LeftButton, Qt::NoModifier, QPoint(250, 90));
        QCOMPARE(spy.count(), 1);
    }

    void hoverFrame()
    {
        StampStandardWidget tile(QStringLiteral("k"), QStringLiteral("草稿"), Qt::red, nullptr);
        tile.resize(160, 60);
        QCOMPARE(greyPixels(tile.grab().toImage()), 0);
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&tile, &enter);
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
            data = tile.stampData();
        }
        QCOMPARE(data->name(), QStringLiteral("keep"));
    }
};

QTEST_MAIN(StampWidgetsTest)
#include "tst_stampwidgets.moc"

// The OFD layer panel over a document whose page draws one square per layer: the tree, the
// names, and check boxes that hide and show the layers in the page view and the thumbnails.
#include "PanelTestSupport.h"

#include "panels/DocumentThumbnailModel.h"
#include "panels/DocumentThumbnailWidget.h"
#include "panels/OFDLayerModel.h"
#include "panels/OFDLayerWidget.h"
#include "view/DisplayController.h"
#include "view/PageGraphicsItem.h"

#include <QTreeView>
#include <QtTest>

using namespace paneltest;

namespace {

// Dark pixels of the page item's image inside a page area given in millimetres.
int inkIn(PageGraphicsItem* item, const QRectF& millimetres)
{
    // Points per millimetre; a 20 mm square is about 56.7 pt wide.
    const double pt = 72 / 25.4;
    const QRectF area(millimetres.x() * pt, millimetres.y() * pt, millimetres.width() * pt, millimetres.height() * pt);
    // The image may cover only part of the page, so the area is cut to what it shows.
    const QRectF shown = area.intersected(item->imageRect());
    const double scale = item->imageScale();
    // Moves the area to the image's own origin and scales it to pixels. toAlignedRect() rounds
    // outwards, and the 2 pixels taken off each side keep blurred edges and neighbouring drawing
    // out of the count. At scale 1 with the image at the origin, 28.3 to 85.0 becomes 28 to 86,
    // then 30 to 84.
    const QRect pixels = QRectF((shown.topLeft() - item->imageRect().topLeft()) * scale, shown.size() * scale)
                             .toAlignedRect()
                             .adjusted(2, 2, -2, -2);
    return enginetest::inkPixels(item->image().convertToFormat(QImage::Format_RGB32), pixels);
}

// Direct children only, in row order.
QStringList childTexts(const QStandardItem* item)
{
    QStringList texts;
    for (int i = 0; i < item->rowCount(); ++i)
        texts << item->child(i)->text();
    return texts;
}

} // namespace

class LayerPanelTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void cleanup() { m_window.reset(); }

    void pagesThenLayersOnExpansion();
    void uncheckingHidesTheLayer();
    void rowsStartFromTheEnginesState();
    void rebuildsOnPageChangesAndReopen();

private:
    // True only if the panel had no model before its tab was shown and has one right afterwards.
    bool open(const QString& name, const QString& fixture, const QByteArray& bytes = QByteArray());
    QStandardItem* expand(int page);

    windowtest::WorkerThread m_worker;
    std::unique_ptr<PanelWindow> m_window;
    DocumentDetail* m_document = nullptr;
    OFDLayerWidget* m_panel = nullptr;
};

bool LayerPanelTest::open(const QString& name, const QString& fixture, const QByteArray& bytes)
{
    m_window = std::make_unique<PanelWindow>();
    m_document = m_window->open(name, fixture, bytes);
    if (!m_document)
        return false;
    m_panel = m_window->bar(m_document)->layers();
    // A model at this point would mean that the tree was built before anyone looked at it, so it
    // counts as a failure.
    if (!m_panel || m_panel->model())
        return false;
    m_window->showRole(m_document, LeftSideBar::LayerRole);
    // Not polled: showing the tab has to create the model before showRole() returns.
    return m_panel->isVisible() && m_panel->model();
}

// The layer rows are filled in when the page is expanded, so tests go through here before reading
// them. Expanding an open page changes nothing.
QStandardItem* LayerPanelTest::expand(int page)
{
    OFDLayerModel* model = m_panel->model();
    m_panel->treeView()->expand(model->index(page, 0));
    return model->item(page);
}

void LayerPanelTest::pagesThenLayersOnExpansion()
{
    QVERIFY(open(QStringLiteral("page3.ofd"), QStringLiteral("ofd/page3.ofd")));
    OFDLayerModel* model = m_panel->model();
    QCOMPARE(m_panel->title(), QStringLiteral("图层"));
    QCOMPARE(model->rowCount(), m_document->pageCount());
    for (int i = 0; i < model->rowCount(); ++i) {
        QCOMPARE(model->item(i)->text(), QStringLiteral("第%1页").arg(i + 1));
        // Has to hold before the layers are loaded, otherwise the view would offer no way to
        // expand the page.
        QVERIFY(model->hasChildren(model->index(i, 0)));
    }
    QStandardItem* first = expand(0);
    QCOMPARE(childTexts(first), QStringList({QStringLiteral("正文层")}));
    QCOMPARE(first->child(0)->checkState(), Qt::Checked);

    QVERIFY(open(QStringLiteral("layers.ofd"), QString(), enginetest::zipArchive(enginetest::layeredOfdFiles())));
    // Layers of the same kind are told apart by a number from the second one on: 正文层, 正文层 2, 正文层
    // 3.
    QCOMPARE(childTexts(expand(0)),
             QStringList({"正文层", "背景层", "正文层 2", "正文层 3", "前景层"}));
    // Collapsing and expanding again keeps the rows.
    QStandardItem* layers = m_panel->model()->item(0);
    QStandardItem* firstLayer = layers->child(0);
    m_panel->treeView()->collapse(m_panel->model()->index(0, 0));
    expand(0);
    // Compares pointers, not texts: the same item means that the rows were kept and not filled in
    // again.
    QCOMPARE(layers->child(0), firstLayer);
}

void LayerPanelTest::uncheckingHidesTheLayer()
{
    QVERIFY(open(QStringLiteral("layers.ofd"), QString(), enginetest::zipArchive(enginetest::layeredOfdFiles())));
    // The thumbnail has to be drawn and cached before the layer is hidden, or there would be no
    // old picture to compare with.
    m_window->showRole(m_document, LeftSideBar::ThumbnailRole);
    DocumentThumbnailModel* thumbnails = m_window->bar(m_document)->thumbnails()->model();
    QTRY_VERIFY(thumbnails->cachedPages().contains(0));
    m_window->showRole(m_document, LeftSideBar::LayerRole);
    PageGraphicsItem* item = m_window->pageItem(m_document, 0);
    QTRY_VERIFY(!item->image().isNull());
    // Millimetres on the page. The two squares lie 100 mm apart, so ink in one can't be counted
    // for the other.
    const QRectF background(10, 10, 20, 20);
    const QRectF foreground(130, 10, 20, 20);
    QTRY_VERIFY(inkIn(item, background) > 0);
    const QImage thumbnailBefore = thumbnails->data(thumbnails->index(0), DocumentThumbnailModel::ThumbnailRole).value<QImage>();

    QStandardItem* layer = expand(0)->child(1);
    QCOMPARE(layer->text(), QStringLiteral("背景层"));
    // Created after the expansion, so it records only what the check box sends.
    QSignalSpy updates(m_document->displayController(), &DisplayController::pageAppearanceUpdate);
    layer->setCheckState(Qt::Unchecked);
    QCOMPARE(updates.count(), 1);
    QCOMPARE(updates.first().at(0).value<QList<int>>(), QList<int>{0});
    // The rebuild test below shows that mode 5 leaves the tree alone, so a click on a check box
    // doesn't destroy the row it came from.
    QCOMPARE(updates.first().at(1).toInt(), 5);
    // The page and its thumbnail are drawn anew without the background layer.
    QTRY_COMPARE(inkIn(item, background), 0);
    // Guards against an empty page, which would pass the background check too.
    QVERIFY(inkIn(item, foreground) > 0);
    QTRY_VERIFY(thumbnails->data(thumbnails->index(0), DocumentThumbnailModel::ThumbnailRole).value<QImage>()
                != thumbnailBefore);

    layer->setCheckState(Qt::Checked);
    QTRY_VERIFY(inkIn(item, background) > 0);
    // The whole picture must be equal again, so showing the layer restores exactly what hiding it
    // removed.
    QTRY_COMPARE(thumbnails->data(thumbnails->index(0), DocumentThumbnailModel::ThumbnailRole).value<QImage>(),
                 thumbnailBefore);
}

void LayerPanelTest::rowsStartFromTheEnginesState()
{
    QVERIFY(open(QStringLiteral("layers.ofd"), QString(), enginetest::zipArchive(enginetest::layeredOfdFiles())));
    QStandardItem* page = expand(0);
    page->child(4)->setCheckState(Qt::Unchecked);
    // A rebuild asks the engine again: the hidden layer stays unchecked.
    emit m_document->displayController()->pageAppearanceUpdate({0}, 2);
    // The rebuild drops the layer rows, so the page is expanded again and the item fetched anew.
    page = expand(0);
    QCOMPARE(page->child(4)->text(), QStringLiteral("前景层"));
    QCOMPARE(page->child(4)->checkState(), Qt::Unchecked);
    // An untouched layer stays checked, so the unchecked state belongs to the one layer and not to
    // the page.
    QCOMPARE(page->child(1)->checkState(), Qt::Checked);
}

void LayerPanelTest::rebuildsOnPageChangesAndReopen()
{
    QVERIFY(open(QStringLiteral("page3.ofd"), QStringLiteral("ofd/page3.ofd")));
    // Page changes rebuild the rows inside this same model, while reopening the document replaces
    // the model itself.
    OFDLayerModel* model = m_panel->model();
    expand(0);
    QCOMPARE(model->item(0)->child(0)->text(), QStringLiteral("正文层"));
    // Annotation changes (mode 5) leave the tree as it is; page changes (2, 3) rebuild it.
    emit m_document->displayController()->pageAppearanceUpdate({0}, 5);
    QCOMPARE(model->item(0)->child(0)->text(), QStringLiteral("正文层"));
    emit m_document->displayController()->pageAppearanceUpdate({0}, 3);
    // One child without a text is a placeholder: it keeps the page expandable until its layers are
    // read again.
    QCOMPARE(model->item(0)->rowCount(), 1);
    QVERIFY(model->item(0)->child(0)->text().isEmpty());

    emit m_document->documentReopened();
    // The old pointer is only compared and not dereferenced, since its model may be gone by now.
    QVERIFY(m_panel->model() != model);
    QCOMPARE(m_panel->treeView()->model(), m_panel->model());
    // The new tree starts collapsed, so the layers must be loaded again by the expansion that
    // follows.
    QVERIFY(!m_panel->treeView()->isExpanded(m_panel->model()->index(0, 0)));
    QCOMPARE(childTexts(expand(0)), QStringList({QStringLiteral("正文层")}));
}

LEXVANE_PANEL_TEST_MAIN(LayerPanelTest)
#include "tst_layerpanel.moc"

/*
 * Builds a checkable tree of pages and layers and passes check changes on to the engine's page.
 * Page rows start with one empty child, which loadLayers replaces with the real layers when the
 * page is expanded. A changed check box reaches onItemChanged, which sets the visibility, has the
 * page image fetched again and announces the change. m_rebuilding mutes that slot while rows are
 * built, and m_busy while it is handling a change itself.
 */
#include "panels/OFDLayerModel.h"

#include "document/DocumentDetail.h"
#include "document/PdfConversions.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsScene.h"
#include "view/PageGraphicsItem.h"

using namespace nsKestrum;

namespace {

constexpr int PageRole = Qt::UserRole;
constexpr int LayerNameRole = Qt::UserRole + 1;

// The engine name is stored apart from the text because the text is translated and could not be
// used to address the layer.
QStandardItem* layerRow(const QString& text, bool visible, int page, const QString& engineName)
{
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    item->setCheckable(true);
    item->setCheckState(visible ? Qt::Checked : Qt::Unchecked);
    item->setData(page, PageRole);
    item->setData(engineName, LayerNameRole);
    return item;
}

} // namespace

OFDLayerModel::OFDLayerModel(DocumentDetail* document, QObject* parent)
    : QStandardItemModel(parent), m_document(document)
{
    loadPages();
    connect(this, &QStandardItemModel::itemChanged, this, &OFDLayerModel::onItemChanged);
    if (DisplayController* controller = m_document ? m_document->displayController() : nullptr) {
        connect(controller, &DisplayController::pageAppearanceUpdate, this, [this](const QList<int>&, int mode) {
            // onItemChanged emits the same signal with mode 5, which must not rebuild: each click
            // on a check box would otherwise collapse the tree.
            if (mode == 2 || mode == 3)
                loadPages();
        });
    }
}

OFDLayerModel::~OFDLayerModel() = default;

QString OFDLayerModel::displayName(const QString& engineName)
{
    QString name = engineName;
    // Replaces the word inside a longer name as well, so "Body2" becomes "正文层2". The match is
    // case-sensitive, and names without these words pass unchanged.
    name.replace(QLatin1String("Body"), tr("正文层"));
    name.replace(QLatin1String("Background"), tr("背景层"));
    name.replace(QLatin1String("Foreground"), tr("前景层"));
    return name;
}

void OFDLayerModel::loadPages()
{
    m_rebuilding = true;
    // Forgotten together with the rows; a page still listed here would keep its empty child, as
    // loadLayers skips listed pages.
    m_loadedPages.clear();
    clear();
    const int count = m_document ? m_document->pageCount() : 0;
    for (int i = 0; i < count; ++i) {
        auto* page = new QStandardItem(tr("第%1页").arg(i + 1));
        page->setEditable(false);
        page->appendRow(new QStandardItem); // offers the expansion
        appendRow(page);
    }
    m_rebuilding = false;
}

void OFDLayerModel::loadLayers(QStandardItem* pageItem, int pageIndex)
{
    if (!pageItem || m_loadedPages.contains(pageIndex))
        return;
    m_loadedPages.append(pageIndex);
    const PdfAutoPtr<IPDFDocPage> page = m_document->page(pageIndex);
    if (!page)
        return;
    m_rebuilding = true;
    pageItem->removeRows(0, pageItem->rowCount());
    const PdfAutoPtr<IPDFReadOnlyCollection<IPDFByteString*>> layers(page->GetLayers());
    if (!layers) {
        // Asked again on the next expansion.
        m_loadedPages.removeOne(pageIndex);
        // The empty engine name marks a row that controls no layer, so onItemChanged leaves the
        // engine alone when it is toggled.
        pageItem->appendRow(layerRow(tr("正文层"), true, pageIndex, QString()));
        m_rebuilding = false;
        return;
    }
    const PdfAutoPtr<IPDFIterator<IPDFByteString*>> it(layers->Begin());
    while (it && it->MoveNext()) {
        const PdfAutoPtr<IPDFByteString> name(it->Current());
        // Rows start from the engine's state: a layer hidden before stays unchecked.
        pageItem->appendRow(layerRow(displayName(toQString(name)), page->IsLayerVisible(name.get()), pageIndex,
                                     toQString(name)));
    }
    m_rebuilding = false;
}

void OFDLayerModel::onItemChanged(QStandardItem* item)
{
    if (m_rebuilding || m_busy || !item)
        return;
    m_busy = true;
    const int pageIndex = item->data(PageRole).toInt();
    const QString name = item->data(LayerNameRole).toString();
    // Page rows carry no layer name either, so changes to them end here too.
    if (name.isEmpty()) {
        m_busy = false;
        return;
    }
    auto* scene = qobject_cast<DocumentGraphicsScene*>(m_document->scene());
    if (scene) {
        if (const PdfAutoPtr<IPDFDocPage> page = m_document->page(pageIndex)) {
            const bool checked = item->checkState() == Qt::Checked;
            const auto engineName = toPdfByteString(name);
            page->SetLayerVisible(engineName.get(), checked);
            // The state is read back because the engine may not take it over; the check box then
            // returns to what the engine reports. That correction raises itemChanged again, which
            // m_busy stops.
            const bool visible = page->IsLayerVisible(engineName.get());
            if (visible != checked)
                item->setCheckState(visible ? Qt::Checked : Qt::Unchecked);
            // A page without an image renders anew when it is next painted.
            PageGraphicsItem* pageItem = scene->pageItem(pageIndex);
            if (pageItem && !pageItem->imageRect().isEmpty())
                pageItem->refetch();
        }
    }
    // Sent while m_busy is still set, so item changes made by a directly connected receiver do not
    // come back into this method.
    if (DisplayController* controller = m_document->displayController())
        emit controller->pageAppearanceUpdate({pageIndex}, 5);
    m_busy = false;
}

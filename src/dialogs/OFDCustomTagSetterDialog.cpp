/*
 * Shows the document's semantic tree and binds selected page objects to the leaf the user picks. A
 * click on the tree settles the leaf and whether the update button is enabled. Updating or
 * appending records a mode and accepts the dialog; nothing is bound at that point. The opener then
 * calls applyToSelection, which follows the recorded mode, and both modes end in
 * bindObjectsToLeaf. The right to edit is asked again at each of these stages, since a save can
 * begin in between.
 */
#include "dialogs/OFDCustomTagSetterDialog.h"

#include "document/DocumentDetail.h"
#include "ofd/OFDCustomTagsModel.h"
#include "widgets/MessageBoxes.h"
#include "widgets/WidgetAnchors.h"
#include "widgets/WidgetUtils.h"

#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>


using nsKestrum::PdfAutoPtr;
using nsPdfProtocol::OFDCustomTagDatas;
using nsPdfProtocol::OFDCustomTagLeafRealize;

OFDCustomTagSetterDialog::OFDCustomTagSetterDialog(DocumentDetail* document, QWidget* parent)
    : MoveDialogBase(parent, 40), m_mainLayout(new QVBoxLayout(this)), m_document(document)
{
    setObjectName(QStringLiteral("ofdCustomTagSetterDialog"));
    setTranslucentWindow(this); // opaque where nothing composites the shadow
    setFixedSize(730, 570);
    setTitle(tr("选择语义树节点"));

    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(0);
    m_mainLayout->addSpacing(30);
    m_treeView = new QTreeView(this);
    m_treeView->setWordWrap(true);
    m_treeView->setHeaderHidden(true);
    m_treeView->setFixedSize(600, 400);
    m_treeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_mainLayout->addWidget(m_treeView, 0, Qt::AlignHCenter);
    m_mainLayout->addSpacing(40);

    auto* anchors = new WidgetAnchors(this);
    auto* cancel = new QToolButton(this);
    cancel->setText(tr("取消"));
    cancel->setObjectName(QStringLiteral("cancelBtn"));
    connect(cancel, &QToolButton::clicked, this, &QDialog::close);
    m_applyButton = new QToolButton(this);
    m_applyButton->setText(tr("更新"));
    m_applyButton->setObjectName(QStringLiteral("applyBtn"));
    connect(m_applyButton, &QToolButton::clicked, this, &OFDCustomTagSetterDialog::updateNode);
    anchors->addAnchor(std::make_unique<WidgetAnchors::BottomRightAnchor>(m_applyButton, true, 32, 16));
    anchors->addAnchor(std::make_unique<WidgetAnchors::BottomRightAnchor>(cancel, true, 130, 16));
    // Stays disabled until chooseLeaf finds a usable leaf.
    m_applyButton->setEnabled(false);

    connect(m_treeView, &QTreeView::clicked, this, &OFDCustomTagSetterDialog::chooseLeaf);
    // No binding while the document saves: apply waits for the end of the save.
    if (m_document) {
        connect(m_document, &DocumentDetail::savingStarted, this, &OFDCustomTagSetterDialog::updateApplyButton);
        connect(m_document, &DocumentDetail::savingFinished, this, &OFDCustomTagSetterDialog::updateApplyButton);
    }

    // Without a document the view gets no model, so model() returns null and the other methods
    // stop at their checks.
    if (m_document) {
        const PdfAutoPtr<nsKestrum::IPDFDocument> engine = m_document->pdfDocument();
        const PdfAutoPtr<nsKestrum::IOFDCustomTagNode> root(engine ? engine->GetCustomTags() : nullptr);
        auto* tags = new OFDCustomTagsModel(root, m_document, this);
        connect(tags, &OFDCustomTagsModel::sigMessage, this,
                [](const QString&, const QString& text) { TipMessageBox::information(text); });
        m_treeView->setModel(tags);
        m_treeView->expandAll();
    }
}

OFDCustomTagSetterDialog::~OFDCustomTagSetterDialog()
{
    // The layout goes while the dialog still exists. The widgets it arranged are children of the
    // dialog and are deleted with it.
    delete m_mainLayout;
}

OFDCustomTagsModel* OFDCustomTagSetterDialog::model() const
{
    return qobject_cast<OFDCustomTagsModel*>(m_treeView->model());
}

// Forgets the earlier choice before looking at the new one, so a click on a branch leaves no leaf
// chosen and the button disabled, rather than keeping the last leaf as a hidden target.
void OFDCustomTagSetterDialog::chooseLeaf(const QModelIndex& index)
{
    m_leaf = nullptr;
    m_applyButton->setEnabled(false);
    OFDCustomTagsModel* tags = model();
    if (!index.isValid() || !tags)
        return;
    OFDCustomTagsNode* node = static_cast<OFDCustomTagsNode*>(index.internalPointer());
    nsKestrum::IOFDCustomTagNode* engineNode = node ? node->realize() : nullptr;
    // Only the program's own leaf objects can be given new data.
    if (!engineNode || engineNode->GetNodeType() != 2)
        return;
    // The cast yields null for a leaf of another class, and updateApplyButton then keeps the
    // button disabled.
    m_leaf = dynamic_cast<OFDCustomTagLeafRealize*>(engineNode);
    updateApplyButton();
}

// Runs after a leaf is picked and at both ends of a save, so a leaf chosen during a save becomes
// usable when the save finishes, without another click.
void OFDCustomTagSetterDialog::updateApplyButton()
{
    OFDCustomTagsModel* tags = model();
    m_applyButton->setEnabled(m_leaf && tags && tags->canEdit());
}

void OFDCustomTagSetterDialog::updateNode()
{
    // The mode has to be set before accept(), because applyToSelection reads it after the dialog
    // has ended.
    m_mode = 0;
    accept();
}

void OFDCustomTagSetterDialog::appendNode()
{
    m_mode = 1;
    accept();
}

void OFDCustomTagSetterDialog::applyToSelection(const SelectedObjects& objects)
{
    if (m_mode == 1)
        appendNodeDatas(objects);
    else
        replaceNodeDatas(objects);
}

void OFDCustomTagSetterDialog::replaceNodeDatas(const SelectedObjects& objects)
{
    // bindObjectsToLeaf makes the same check, but without this one customTagChanged would be
    // emitted although nothing was bound.
    if (!m_leaf || !model() || !model()->canEdit())
        return;
    // Starting from a fresh collection is what makes this a replacement. An empty selection
    // therefore leaves the leaf with an empty collection.
    const PdfAutoPtr<OFDCustomTagDatas> datas(new OFDCustomTagDatas);
    bindObjectsToLeaf(model(), m_leaf, datas, objects);
    if (m_document)
        emit m_document->customTagChanged();
}

void OFDCustomTagSetterDialog::appendNodeDatas(const SelectedObjects& objects)
{
    if (!m_leaf || !model() || !model()->canEdit())
        return;
    // Works on the leaf's own collection, so the new objects follow the existing ones. A leaf that
    // has none yet gets a new collection.
    PdfAutoPtr<OFDCustomTagDatas> datas = m_leaf->datas;
    if (!datas)
        datas.reset(new OFDCustomTagDatas);
    bindObjectsToLeaf(model(), m_leaf, datas, objects);
    if (m_document)
        emit m_document->customTagChanged();
}

void OFDCustomTagSetterDialog::bindObjectsToLeaf(OFDCustomTagsModel* model, OFDCustomTagLeafRealize* leaf,
                                                 const PdfAutoPtr<OFDCustomTagDatas>& datas,
                                                 const SelectedObjects& objects)
{
    // A document being saved or without the edit right takes no binding.
    if (!leaf || !datas || !model || !model->canEdit())
        return;
    // Map and set iterate in ascending order: {0: {5, 3}, 2: {1}} is appended as (0, 3), (0, 5),
    // (2, 1).
    for (const auto& page : objects) {
        for (int id : page.second)
            datas->items().emplace_back(new nsPdfProtocol::OFDCustomTagDataRealize(page.first, id));
    }
    // The leaf must hold the filled collection before the tree is written, or the write would miss
    // the new objects.
    leaf->datas = datas;
    model->writeTree(model->rootRealize());
}

/*
 * Lets the user pick a seal and starts the signing with it. The manager's list fills m_seals and
 * the tree, where each seal item carries its own pointer; a change of the current item copies that
 * pointer to m_currentSeal, and apply reads it from there. m_currentSeal counts only while
 * m_hasSeal is true, as it keeps the last seal after the selection has moved to a heading. The
 * entry point is initDataAndExec, because apply does nothing until a document is bound.
 */
#include "dialogs/SignatureDialog.h"

#include "dialogs/DialogButtons.h"
#include "document/DocumentDetail.h"
#include "protection/SignatureManager.h"
#include "tools/SignatureCursorHandler.h"
#include "view/PageGraphicsItem.h"
#include "widgets/MessageBoxes.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kPreviewWidth = 180;

// Removes line breaks without putting a space in their place, so a name fills one tree row:
// "A\r\nB" becomes "AB".
QString oneLine(QString text)
{
    text.remove(QLatin1Char('\n'));
    text.remove(QLatin1Char('\r'));
    return text;
}

} // namespace

SignatureDialog::SignatureDialog(QWidget* parent) : HorizontalDialog(false, parent, QSize(550, 600), QSize(850, 600))
{
    // Registered under this name so that queued signals, which look argument types up by name, can
    // carry it.
    qRegisterMetaType<SignatureInfo::Ptr>("SignatureInfo::Ptr");

    m_title = new QLabel(tr("签章"), m_leftWidget);
    m_title->setFont(QFont(QStringLiteral("Tahoma"), 15, 75));
    m_listLabel = new QLabel(tr("印章列表"), m_leftWidget);
    m_sealTree = new QTreeWidget(m_leftWidget);
    m_sealTree->setObjectName(QStringLiteral("sealTree"));
    m_sealTree->setHeaderHidden(true);
    m_sealTree->setSizePolicy(m_sealTree->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    m_sealTree->setStyleSheet(QStringLiteral("QTreeWidget::branch:has-siblings:!adjoins-item {border-image: none;}"));
    m_cancelButton = columnButton(QStringLiteral("DialogCancleBtn"), tr("取消"), m_leftWidget);
    m_applyButton = columnButton(QStringLiteral("DialogApplyBtn"), tr("应用"), m_leftWidget);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_applyButton);
    m_leftLayout->setContentsMargins(30, 30, 30, 20);
    m_leftLayout->addWidget(m_title);
    m_leftLayout->addSpacing(20);
    m_leftLayout->addWidget(m_listLabel);
    m_leftLayout->addWidget(m_sealTree, 1);
    m_leftLayout->addLayout(buttons);

    m_settingsLabel = new QLabel(tr("预览及设置"), m_rightWidget);
    auto* previewBox = new QGroupBox(tr("预览"), m_rightWidget);
    m_preview = new QLabel(previewBox);
    m_preview->setObjectName(QStringLiteral("sealPreview"));
    m_preview->setAlignment(Qt::AlignCenter);
    auto* previewLayout = new QVBoxLayout(previewBox);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->addWidget(m_preview);
    m_crossPage = new QCheckBox(tr("设置骑缝章"), m_rightWidget);
    m_rightLayout->setContentsMargins(30, 30, 30, 20);
    m_rightLayout->addWidget(m_settingsLabel, 0, Qt::AlignHCenter);
    m_rightLayout->addWidget(previewBox, 1);
    m_rightLayout->addSpacing(10);
    m_rightLayout->addWidget(m_crossPage);

    connect(m_sealTree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { onCurrentItemChanged(current); });
    connect(m_applyButton, &QToolButton::clicked, this, &SignatureDialog::apply);
    connect(m_cancelButton, &QToolButton::clicked, this, &QWidget::close);
}

SignatureDialog::~SignatureDialog() = default;

void SignatureDialog::initDataAndExec(DocumentDetail* document)
{
    if (!document)
        return;
    m_document = document;
    // The manager needs the document too: apply hands it only the seal, never the document to
    // sign.
    SignatureManager::instance()->setDocument(document);
    if (!loadSeals()) {
        TipMessageBox::information(tr("没有可用的签章"));
        return;
    }
    // Nothing is chosen yet; onCurrentItemChanged enables the button once a seal becomes current.
    m_applyButton->setEnabled(false);
    exec();
}

// Compares each seal with the latest heading only, so groups A, A, B, A give three headings: A, B,
// A.
bool SignatureDialog::loadSeals()
{
    m_seals = SignatureManager::instance()->sealList();
    m_hasSeal = false;
    m_sealTree->clear();
    if (m_seals.isEmpty())
        return false;
    // In the store's order: a group that comes back after another one gets a heading again.
    QTreeWidgetItem* group = nullptr;
    for (const SignatureInfo::Ptr& seal : qAsConst(m_seals)) {
        // A seal without a group still hangs under a heading: only childless items are seals.
        if (!group || seal->groupName != group->data(0, Qt::UserRole + 1).toString()) {
            group = new QTreeWidgetItem(m_sealTree, {seal->groupName.isEmpty() ? tr("未分组") : seal->groupName});
            // The raw name is kept beside the visible text for the comparison above. An empty name
            // is displayed as "未分组", and comparing with that text would open a new heading for
            // each ungrouped seal.
            group->setData(0, Qt::UserRole + 1, seal->groupName);
        }
        auto* item = new QTreeWidgetItem(group, {oneLine(seal->name())});
        item->setData(0, Qt::UserRole, QVariant::fromValue(seal));
    }
    m_sealTree->expandAll();
    return true;
}

// current is null when the tree loses its current item, for instance on clear(). A heading is
// recognised by its children: loadSeals creates one only when it has a seal to put under it.
void SignatureDialog::onCurrentItemChanged(QTreeWidgetItem* current)
{
    const QVariant data = current && current->childCount() == 0 ? current->data(0, Qt::UserRole) : QVariant();
    m_hasSeal = data.canConvert<SignatureInfo::Ptr>() && data.value<SignatureInfo::Ptr>();
    if (m_hasSeal)
        m_currentSeal = data.value<SignatureInfo::Ptr>();
    m_applyButton->setEnabled(m_hasSeal);
    QPixmap picture;
    // Scales to the fixed width and keeps the proportions: 360 × 200 becomes 180 × 100. If the
    // file cannot be loaded the picture stays null and the preview is blank, but the seal can
    // still be applied.
    if (m_hasSeal && picture.load(m_currentSeal->imagePath))
        picture = picture.scaledToWidth(kPreviewWidth, Qt::SmoothTransformation);
    m_preview->setPixmap(m_hasSeal ? picture : QPixmap());
}

void SignatureDialog::apply()
{
    // The pointer turns null by itself if the document is destroyed while the dialog is open.
    if (!m_document)
        return;
    // Signing saves the document: unsaved changes or a never-saved document would go with it.
    if (m_document->needsSave()) {
        TipMessageBox::information(tr("签章之前请先保存文档"));
        close();
        return;
    }
    if (!m_hasSeal)
        return;
    SignatureManager* manager = SignatureManager::instance();
    if (m_crossPage->isChecked()) {
        // The signing's questions may outlive the window, and this dialog with it.
        const QPointer<SignatureDialog> alive(this);
        manager->signCrossPageSeal(m_currentSeal->id, QRectF(0, 0, m_currentSeal->width, m_currentSeal->height));
        if (!alive)
            return;
    } else {
        // The seal is set and both signals are connected before the document receives the tool, so
        // a placement finds the manager prepared. The connections join the tool and the manager
        // directly and therefore outlast this dialog, which closes before the user places
        // anything.
        manager->setCurrentSeal(m_currentSeal);
        auto* tool = new SignatureCursorHandler(m_currentSeal, m_document->view());
        connect(tool, &SignatureCursorHandler::sealPlaced, manager, &SignatureManager::signAt);
        connect(manager, &SignatureManager::sealPasswordRefused, tool, &SignatureCursorHandler::keepPlacing);
        m_document->setCursorHandler(CursorHandler::Ptr(tool));
    }
    close();
}

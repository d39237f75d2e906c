/*
 * Manages the stored array of custom stamps through a list whose row i stands for array element i.
 * That row number is the key for editing and deleting, so the list is rebuilt from
 * CustomStampSettings after every operation instead of being patched. Each operation then selects
 * a row again and calls showRow, which passes the item's picture path to the preview.
 */
#include "dialogs/StampManageDialog.h"

#include "annotation/StampProvider.h"
#include "app/CustomStampSettings.h"
#include "dialogs/StampCreatorDialog.h"
#include "dialogs/StampPreview.h"
#include "widgets/WidgetUtils.h"
#include "widgets/WidgetAnchors.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>

namespace {

QToolButton* smallButton(const QString& name, const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setFixedSize(70, 24);
    return button;
}

} // namespace

StampManageDialog::StampManageDialog(QWidget* parent) : MoveDialogBase(parent, 32)
{
    setTranslucentWindow(this);
    setFixedSize(570, 470);
    setTitle(tr("管理自定义图章"));

    m_mainLayout = new QHBoxLayout(this);
    m_mainLayout->setContentsMargins(20, 40, 20, 40);
    m_list = new QListWidget(this);
    m_list->setFixedSize(240, 240);
    m_preview = new QLabel(this);
    m_preview->setFixedSize(240, 240);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setObjectName(QStringLiteral("emptyBackGround"));
    m_mainLayout->addWidget(m_list, 0, Qt::AlignVCenter);
    m_mainLayout->addWidget(m_preview, 0, Qt::AlignVCenter);

    QToolButton* create = smallButton(QStringLiteral("createBtn"), tr("创建"), this);
    m_editButton = smallButton(QStringLiteral("editBtn"), tr("编辑"), this);
    m_deleteButton = smallButton(QStringLiteral("deleteBtn"), tr("删除"), this);
    auto* apply = new QToolButton(this);
    apply->setObjectName(QStringLiteral("applyBtn"));
    apply->setText(tr("确定"));

    auto* nameLabel = new QLabel(tr("名称"), this);
    nameLabel->setObjectName(QStringLiteral("subTitleLabel"));
    auto* previewLabel = new QLabel(tr("预览"), this);
    previewLabel->setObjectName(QStringLiteral("subTitleLabel"));
    auto* anchors = new WidgetAnchors(this);
    anchors->addAnchor(std::make_unique<WidgetAnchors::TopLeftAnchor>(nameLabel, true, 32, 78));
    anchors->addAnchor(std::make_unique<WidgetAnchors::TopLeftAnchor>(previewLabel, true, 292, 80));
    anchors->addAnchor(std::make_unique<WidgetAnchors::BottomRightAnchor>(apply, true, 32, 20));
    // The first offsets 35, 109 and 183 lie 74 apart: the 70-pixel width set in smallButton plus a
    // gap of 4.
    anchors->addAnchor(std::make_unique<WidgetAnchors::BottomLeftAnchor>(create, true, 35, 80));
    anchors->addAnchor(std::make_unique<WidgetAnchors::BottomLeftAnchor>(m_editButton, true, 109, 80));
    anchors->addAnchor(std::make_unique<WidgetAnchors::BottomLeftAnchor>(m_deleteButton, true, 183, 80));

    connect(apply, &QToolButton::clicked, this, &QWidget::close);
    // The row is -1 when the list has no current item; editing and deleting need one.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        m_editButton->setEnabled(row >= 0);
        m_deleteButton->setEnabled(row >= 0);
    });
    connect(create, &QToolButton::clicked, this, &StampManageDialog::createStamp);
    connect(m_editButton, &QToolButton::clicked, this, &StampManageDialog::editStamp);
    connect(m_deleteButton, &QToolButton::clicked, this, &StampManageDialog::deleteStamp);
    // A click updates the preview here. The create, edit and delete methods call showRow
    // themselves, because setCurrentRow does not emit itemClicked.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { showRow(m_list->row(item)); });

    // This must follow the creation of the list and both buttons, which fillList uses. It enables
    // the buttons when stamps exist, so they are disabled again afterwards until a row is chosen.
    fillList();
    m_editButton->setEnabled(false);
    m_deleteButton->setEnabled(false);
}

StampManageDialog::~StampManageDialog() = default;

void StampManageDialog::fillList()
{
    const QJsonArray stamps = CustomStampSettings::instance()->customStamps();
    m_editButton->setEnabled(!stamps.isEmpty());
    m_deleteButton->setEnabled(!stamps.isEmpty());
    // Clearing deletes the items, so a QListWidgetItem pointer obtained before this call must not
    // be used after it.
    m_list->clear();
    for (const QJsonValue& value : stamps) {
        const QJsonObject record = value.toObject();
        auto* item = new QListWidgetItem(record.value(QStringLiteral("name")).toString());
        // The visible text carries the name and the user role the picture path; showRow and
        // editStamp read the path from there.
        item->setData(Qt::UserRole, record.value(QStringLiteral("path")).toString());
        m_list->addItem(item);
    }
}

void StampManageDialog::showRow(int row)
{
    // item() returns null for a row outside the list, such as -1. The path is then empty and the
    // preview shows its placeholder.
    QListWidgetItem* item = m_list->item(row);
    showStampPreview(m_preview, item ? item->data(Qt::UserRole).toString() : QString());
}

void StampManageDialog::createStamp()
{
    {
        // The inner scope destroys the creator before the list is refilled. The result of exec is
        // not looked at: the list is reread either way.
        StampCreatorDialog creator(QString(), QString(), false, -1);
        creator.exec();
    }
    fillList();
    // The last row becomes current, whichever row was current before. With an empty list count() -
    // 1 is -1, which leaves no current item.
    m_list->setCurrentRow(m_list->count() - 1);
    showRow(m_list->currentRow());
}

void StampManageDialog::editStamp()
{
    const int row = m_list->currentRow();
    QListWidgetItem* item = m_list->currentItem();
    if (row < 0 || !item)
        return;
    {
        StampCreatorDialog creator(item->text(), item->data(Qt::UserRole).toString(), true, row);
        creator.exec();
    }
    fillList();
    // The refill has replaced the items, so the selection is restored by row number and not
    // through the old item pointer.
    m_list->setCurrentRow(row);
    showRow(row);
}

void StampManageDialog::deleteStamp()
{
    const int row = m_list->currentRow();
    if (row < 0)
        return;
    QJsonArray stamps = CustomStampSettings::instance()->customStamps();
    // The array was just read from the settings, so the row is checked against it and not against
    // the list's count.
    if (row < stamps.size()) {
        stamps.removeAt(row);
        CustomStampSettings::instance()->setCustomStamps(stamps);
        // Stamps that shared a name may answer to another key now.
        StampProvider::instance()->addCustomStamps(stamps);
    }
    // The preview is emptied while the deleted stamp's row is still listed; the next selection
    // fills it again.
    showRow(-1);
    fillList();
    // The row that moved up takes the selection, or the new last row if the last one went.
    // Deleting row 2 of 3 gives qMin(2, 1) = 1, deleting row 0 of 3 keeps 0, and deleting the only
    // row gives -1.
    const int next = qMin(row, m_list->count() - 1);
    m_list->setCurrentRow(next);
    showRow(next);
}

/*
 * Keeps a row of thumbnail buttons in a button group and shows five of them at a time. The group
 * is the only list of the buttons, and m_line selects the visible five; whatever changes either
 * has to call updateLayout(), which sets positions and visibility anew. The widget owns the
 * preview document and shares one WatermarkCreate with its buttons, whose clicks it passes on as
 * its own signals.
 */
#include "protection/ConfigViewWidget.h"
#include "protection/ProtectionResources.h"

#include "app/AppPaths.h"
#include "document/DocumentDetail.h"
#include "document/DocumentWorker.h"
#include "protection/ConfigViewBtn.h"
#include "protection/WatermarkCreate.h"

#include <QButtonGroup>
#include <QLabel>
#include <QIcon>
#include <QToolButton>

ConfigViewWidget::ConfigViewWidget(QWidget* parent, const QString& previewPath)
    : QWidget(parent)
{
    setFixedSize(570, 80);
    // Has no parent and is deleted by the destructor, after the worker has been told to remove id
    // -1. It is opened before initFactory() receives it.
    m_previewDocument = new DocumentDetail(nullptr);
    m_previewDocument->setId(-1);
    m_previewDocument->openDocumentSync(previewPath.isEmpty()
                                            ? AppPaths::assetPath(QStringLiteral("Assets/Doc/Preview.pdf"))
                                            : previewPath);
    m_create = std::make_shared<WatermarkCreate>();
    m_create->initFactory(m_previewDocument, true);

    initProtectionResources();
    m_addButton = new QToolButton(this);
    m_addButton->setObjectName(QStringLiteral("AddConfigBtn"));
    m_addButton->setGeometry(0, 0, 70, 80);
    m_addButton->setIcon(QIcon(QStringLiteral(":/Watermark/AddTemplate.png")));
    m_addButton->setIconSize(QSize(32, 32));
    m_addButton->setToolTip(tr("新建模板"));
    m_prevButton = new QToolButton(this);
    m_prevButton->setObjectName(QStringLiteral("PrevConfigLineBtn"));
    // The strip is 570 wide: the add button takes 0 to 69, the five places start at 90, 180, 270,
    // 360 and 450, and the line buttons take 540 to 569.
    m_prevButton->setGeometry(540, 0, 30, 40);
    m_prevButton->setArrowType(Qt::UpArrow);
    m_nextButton = new QToolButton(this);
    m_nextButton->setObjectName(QStringLiteral("NextConfigLineBtn"));
    m_nextButton->setGeometry(540, 40, 30, 40);
    m_nextButton->setArrowType(Qt::DownArrow);
    m_tip = new QLabel(tr("请先创建一个模板"), this);
    m_tip->setObjectName(QStringLiteral("TipConfigLab"));
    m_tip->setFixedHeight(80);
    m_tip->move(90, 0);
    m_group = new QButtonGroup(this);
    // Several templates may be checked at once, so the group must not uncheck the others.
    m_group->setExclusive(false);

    connect(m_addButton, &QToolButton::clicked, this, &ConfigViewWidget::configAddBtnClicked);
    connect(m_prevButton, &QToolButton::clicked, this, [this] {
        if (m_line > 0) {
            --m_line;
            updateLayout();
        }
    });
    connect(m_nextButton, &QToolButton::clicked, this, [this] {
        if (m_group->buttons().size() > kPerLine * (m_line + 1)) {
            ++m_line;
            updateLayout();
        }
    });
    // Sends the state of the clicked button and whether at least one button is still checked, so a
    // receiver need not look at the group.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        bool anyChecked = false;
        for (QAbstractButton* button : m_group->buttons())
            anyChecked |= button->isChecked();
        emit configBtnClicked(anyChecked, id, m_group->button(id)->isChecked());
    });
    updateLayout();
}

ConfigViewWidget::~ConfigViewWidget()
{
    // Jobs hold the document as a plain pointer, so the worker is told to remove it before it is
    // deleted.
    clear();
    DocumentWorker::instance()->removeDocument(-1);
    m_create.reset();
    delete m_previewDocument;
}

QList<ConfigViewBtn*> ConfigViewWidget::buttons() const
{
    QList<ConfigViewBtn*> list;
    for (QAbstractButton* button : m_group->buttons())
        list << static_cast<ConfigViewBtn*>(button);
    return list;
}

void ConfigViewWidget::setAddVisible(bool visible)
{
    m_addButton->setVisible(visible);
    m_tip->setText(visible ? tr("请先创建一个模板。") : tr("没有水印或者水印不是从“QuorvelOFD”创建的。"));
    // Only the width adapts to the text, because the height is fixed at 80.
    m_tip->adjustSize();
}

void ConfigViewWidget::appendConfig(const WatermarkInfo& info, bool selectable, int index)
{
    auto* button = new ConfigViewBtn(m_previewDocument, m_create, this);
    button->setSelectable(selectable);
    // Starts the rendering; the thumbnail appears when the job is done.
    button->setInfo(info, index);
    m_group->addButton(button);
    // Turns to the line with the new button: the fifth gives 4 / 5 = 0, the sixth 5 / 5 = 1.
    m_line = (m_group->buttons().size() - 1) / kPerLine;
    updateLayout();
    connect(button, &ConfigViewBtn::configBtnChicked, this, [this, button](bool edit, const WatermarkInfo& info) {
        // The visible add button tells the template library from a document's watermarks.
        // isVisibleTo() asks whether it would show if the strip did, so the answer holds while the
        // strip itself is hidden.
        if (m_addButton->isVisibleTo(this))
            emit configBtnChicked(edit, info);
        else
            emit configBtnChickedForUpdate(edit, info, button->index());
    });
}

WatermarkInfo ConfigViewWidget::configInfo(int id) const
{
    // The id is the one the group assigned and configBtnClicked() reports; an unknown id yields
    // the default text watermark.
    auto* button = static_cast<ConfigViewBtn*>(m_group->button(id));
    return button ? button->info() : WatermarkInfo::defaultText();
}

void ConfigViewWidget::updateInfo(const WatermarkInfo& info)
{
    for (ConfigViewBtn* button : buttons()) {
        if (button->info()[WatermarkInfo::InfoID] == info[WatermarkInfo::InfoID]) {
            // Keeps the button's index and renders its thumbnail again.
            button->setInfo(info, button->index());
            return;
        }
    }
}

void ConfigViewWidget::removeInfo(const QString& infoId)
{
    // buttons() returns a separate list, so taking a button out of the group does not disturb the
    // loop.
    for (ConfigViewBtn* button : buttons()) {
        if (button->info()[WatermarkInfo::InfoID] != infoId)
            continue;
        m_group->removeButton(button);
        button->setParent(nullptr);
        // The call may come from a click on this very button, so it is deleted later and only
        // detached now.
        button->deleteLater();
        const int n = m_group->buttons().size();
        if (n % kPerLine == 0)
            m_line = qMin(m_line, qMax(0, n / kPerLine - 1));
        updateLayout();
        return;
    }
}

void ConfigViewWidget::clear()
{
    for (ConfigViewBtn* button : buttons()) {
        m_group->removeButton(button);
        button->setParent(nullptr);
        button->deleteLater();
    }
    m_line = 0;
    updateLayout();
}

void ConfigViewWidget::selectLast()
{
    const QList<QAbstractButton*> all = m_group->buttons();
    if (!all.isEmpty())
        all.last()->click();
}

void ConfigViewWidget::updateLayout()
{
    const QList<ConfigViewBtn*> all = buttons();
    const int n = all.size();
    m_prevButton->setVisible(n > kPerLine);
    m_nextButton->setVisible(n > kPerLine);
    m_tip->setVisible(n == 0);
    m_nextButton->setEnabled(kPerLine * m_line + kPerLine < n);
    m_prevButton->setEnabled(m_line > 0);
    // All are hidden first, so buttons of the line shown before do not remain under the new ones.
    for (ConfigViewBtn* button : all)
        button->hide();
    for (int i = 0; i < kPerLine && kPerLine * m_line + i < n; ++i) {
        ConfigViewBtn* button = all.at(kPerLine * m_line + i);
        button->move(90 * (i + 1), 0);
        button->show();
    }
}

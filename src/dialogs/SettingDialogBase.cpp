/*
 * Lays out one fixed-size window as a horizontal row. Each addTab call appends a 160-wide button
 * column to it, and initializeStackedWidget appends the 560-wide page stack, so a column lands
 * left of the pages only when addTab runs first. A button's id in its group is the page index, and
 * the group's click signal drives the stack without further code here. The two bottom buttons stay
 * out of the row and are placed by anchors.
 */
#include "dialogs/SettingDialogBase.h"

#include "widgets/WidgetAnchors.h"
#include "widgets/WidgetUtils.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

SettingDialogBase::SettingDialogBase(DocumentDetail* document, QWidget* parent)
    : MoveDialogBase(parent, 40)
{
    m_stackedWidget = new QStackedWidget(this);
    m_document = document;
    m_rowLayout = new QHBoxLayout(this);

    setTranslucentWindow(this); // opaque where nothing composites the shadow
    setFixedSize(730, 570);
    m_rowLayout->setSpacing(0);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_stackedWidget->setFixedSize(560, 560);

    auto* anchors = new WidgetAnchors(this);

    auto* cancel = new QToolButton(this);
    cancel->setText(tr("取消"));
    cancel->setObjectName(QStringLiteral("cancelBtn"));
    connect(cancel, &QToolButton::clicked, this, &QWidget::close);

    auto* applyButton = new QToolButton(this);
    applyButton->setText(tr("应用"));
    applyButton->setObjectName(QStringLiteral("applyBtn"));
    connect(applyButton, &QToolButton::clicked, this, [this] {
        apply();
        close();
    });

    anchors->addAnchor(std::make_unique<WidgetAnchors::BottomRightAnchor>(applyButton, true, 32, 16));
    anchors->addAnchor(std::make_unique<WidgetAnchors::BottomRightAnchor>(cancel, true, 130, 16));
}

SettingDialogBase::~SettingDialogBase()
{
    // Deleting a layout leaves its widgets alone: the columns and the stack are children of the
    // dialog and go with it.
    delete m_rowLayout;
}

void SettingDialogBase::addTab(const QString& title, const QStringList& names)
{
    auto* column = new QWidget(this);
    column->setFixedSize(160, 560);
    column->setObjectName(QStringLiteral("tabWidget"));
    auto* layout = new QVBoxLayout;
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(10);

    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("tabTitle"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(heading, 0, Qt::AlignVCenter);
    layout->addSpacing(20);

    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (int i = 0; i < names.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setFixedSize(160, 40);
        button->setText(names.at(i));
        button->setObjectName(QStringLiteral("tabButton"));
        button->setCheckable(true);
        layout->addWidget(button);
        // The id is the name's position, so the third name has id 2 and shows page 2; pages must
        // be added to the stack in the order of names.
        group->addButton(button, i);
    }
    connect(group, QOverload<int>::of(&QButtonGroup::buttonClicked), m_stackedWidget,
            &QStackedWidget::setCurrentIndex);
    // Null when names is empty. Checking a button in code emits no buttonClicked, so the stack's
    // page is not changed here.
    if (QAbstractButton* first = group->button(0))
        first->setChecked(true);

    layout->addStretch(2);
    // The buttons were created as children of the dialog; this call makes column their parent.
    column->setLayout(layout);
    m_rowLayout->addWidget(column, 0, Qt::AlignLeft);
}

void SettingDialogBase::initializeStackedWidget()
{
    m_rowLayout->addWidget(m_stackedWidget, 0, Qt::AlignLeft);
}

/*
 * Creates two stacked panes at fixed positions and gives each an empty vertical layout.
 */
#include "dialogs/VerticalDialog.h"

#include <QVBoxLayout>

VerticalDialog::VerticalDialog(QWidget* parent) : MoveDialogBase(parent, 32)
{
    resize(710, 660);
    m_topWidget = new QWidget(this);
    m_topWidget->setObjectName(QStringLiteral("topWidget"));
    m_bottomWidget = new QWidget(this);
    m_bottomWidget->setObjectName(QStringLiteral("bottomWidget"));
    m_topLayout = new QVBoxLayout(m_topWidget);
    m_bottomLayout = new QVBoxLayout(m_bottomWidget);
    // Later children stack above earlier siblings, so the close button is raised once both panes
    // exist.
    raiseCloseButton();

    m_topWidget->setGeometry(5, 5, 700, 450);
    // The strip starts on the work area's last row.
    m_bottomWidget->setGeometry(5, m_topWidget->geometry().bottom(), 700, 200);
}

VerticalDialog::~VerticalDialog() = default;

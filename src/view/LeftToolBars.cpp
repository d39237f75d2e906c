/*
 * Wraps the tool column in a frameless, translucent widget of the same 50 by 200 size and passes
 * its sigAnimationStart on, so that owners can connect to the frame.
 */
#include "view/LeftToolBars.h"

#include "view/LeftItemWidget.h"
#include "widgets/Layouts.h"

LeftToolBars::LeftToolBars(QWidget* parent, DocumentWindow* context)
    : QWidget(parent, Qt::FramelessWindowHint), m_context(context)
{
    setObjectName(QStringLiteral("LeftToolBars"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_layout = new HBoxLayout(this, 0, 0);
    m_items = new LeftItemWidget(this, context);
    m_layout->addWidget(m_items);
    setFixedSize(50, 200);
    connect(m_items, &LeftItemWidget::sigAnimationStart, this, &LeftToolBars::sigAnimationStart);
}

LeftToolBars::~LeftToolBars() = default;

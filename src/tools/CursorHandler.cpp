#include "tools/CursorHandler.h"

#include <QGraphicsView>
#include <QPointer>

struct CursorHandler::Private {
    QPointer<QGraphicsView> view;
    bool keepTool = false;
};

namespace {
const int kCursorHandlerPtrType = qRegisterMetaType<CursorHandler::Ptr>("CursorHandler::Ptr");
}

CursorHandler::CursorHandler(QGraphicsView* view) : d(std::make_unique<Private>())
{
    Q_UNUSED(kCursorHandlerPtrType)
    d->view = view;
}

CursorHandler::~CursorHandler() = default;

int CursorHandler::subKind()
{
    return 0;
}

QGraphicsView* CursorHandler::view() const
{
    return d->view;
}

void CursorHandler::setView(QGraphicsView* view)
{
    d->view = view;
}

bool CursorHandler::keepTool() const
{
    return d->keepTool;
}

void CursorHandler::setKeepTool(bool keep)
{
    d->keepTool = keep;
}

void CursorHandler::clearTemporaryItem() {}

void CursorHandler::onItemFoucsOut() {}

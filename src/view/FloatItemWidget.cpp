/*
 * Builds a strip of fixed size with cursor, zoom, page and layout controls and keeps it in step
 * with the active document. State flows in through bindDocument, which shows the document's
 * current values and then follows its display controller's signals. User input flows out to the
 * active document's controller or view, which is looked up at each use, so these controls do
 * nothing while there is no document. The page mode menu is the one part made on demand.
 */
#include "view/FloatItemWidget.h"

#include "document/DocumentDetail.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsView.h"
#include "view/DocumentWindow.h"
#include "view/PageControlWidget.h"
#include "view/ViewResources.h"
#include "view/ZoomControlWidget.h"
#include "widgets/Layouts.h"
#include "widgets/Menu.h"
#include "widgets/Modal.h"
#include "widgets/StyledControls.h"

#include <QButtonGroup>
#include <QIcon>

namespace {

DocumentGraphicsView* documentView(DocumentDetail* document)
{
    // Null also when the document's view is of another class, so callers have to test the result.
    return document ? qobject_cast<DocumentGraphicsView*>(document->view()) : nullptr;
}

} // namespace

FloatItemWidget::FloatItemWidget(QWidget* parent, DocumentWindow* context)
    : ViewToolStrip(parent, context)
{
    initViewResources();
    setFixedSize(535, 48);
    initWidget();
    // Has to follow initWidget, because it connects the zoom and page controls created there.
    initConnections();
}

FloatItemWidget::~FloatItemWidget() = default;

QString FloatItemWidget::pageModeIconPath(int mode)
{
    static const char* const kNames[] = {"Single", "SingleSeries", "Double", "DoubleSeries", "DoubleRight",
                                         "DoubleSeriesRight"};
    // Modes count from 2, so mode 5 reads entry 3 and gives
    // StatusPageLayoutGlyph_DoubleSeries.png. Anything outside 2 to 7 would read past the table
    // and gets an empty path, which onPageModeChanged turns into an empty icon. A new mode needs a
    // name in the table and a wider range here.
    if (mode < 2 || mode > 7)
        return QString();
    return QStringLiteral(":/FloatToolBars/StatusPageLayoutGlyph_%1.png").arg(QLatin1String(kNames[mode - 2]));
}

void FloatItemWidget::initWidget()
{
    m_layout = new HBoxLayout(this, 0, 0);
    m_toolGroup = new QButtonGroup(this);
    m_toolGroup->setExclusive(true);

    const auto makeButton = [this](const QString& name, const QString& tip) {
        return makeIconToolButton(this, name, tip, QSize(40, 46));
    };

    m_animationButton = makeButton(QStringLiteral("AnimationButton"), tr("隐藏到左侧"));
    connect(m_animationButton, &QToolButton::clicked, this, &FloatItemWidget::sigAnimationStart);

    m_handCursorButton = makeButton(QStringLiteral("HandCursorButton"), tr("单击以平移文档"));
    m_handCursorButton->setCheckable(true);
    m_toolGroup->addButton(m_handCursorButton, 0);
    connect(m_handCursorButton, &QToolButton::clicked, this, [this] { useHandTool(true); });

    m_arrowCursorButton = makeButton(QStringLiteral("ArrowCursorButton"), tr("单击以选择文本和图像"));
    m_arrowCursorButton->setCheckable(true);
    // Sets the starting choice only: setChecked does not emit clicked, so useHandTool is not
    // called while the strip is being built.
    m_arrowCursorButton->setChecked(true);
    m_toolGroup->addButton(m_arrowCursorButton, 1);
    connect(m_arrowCursorButton, &QToolButton::clicked, this, [this] { useHandTool(false); });

    connect(m_toolGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (QAbstractButton* button = m_toolGroup->button(id))
            button->setChecked(true);
    });

    m_zoomOutButton = makeButton(QStringLiteral("ZoomOutButton"), tr("缩小"));
    connect(m_zoomOutButton, &QToolButton::clicked, this, &FloatItemWidget::zoomOut);
    m_zoomInButton = makeButton(QStringLiteral("ZoomInButton"), tr("放大"));
    connect(m_zoomInButton, &QToolButton::clicked, this, &FloatItemWidget::zoomIn);

    m_zoomControl = new ZoomControlWidget(this);
    m_pageControl = new PageControlWidget(this);

    m_viewTypeButton = makeButton(QStringLiteral("ViewTypeButton"), tr("浏览页模式"));
    m_viewTypeButton->setCheckable(false);
    m_viewTypeButton->setIconSize(QSize(40, 42));
    m_viewTypeButton->setPopupMode(QToolButton::InstantPopup);
    // Opens on press, while the button is still down; showPageModeMenu therefore has to raise the
    // button itself afterwards.
    connect(m_viewTypeButton, &QToolButton::pressed, this, &FloatItemWidget::showPageModeMenu);

    m_layout->addWidget(m_animationButton);
    m_layout->addWidget(m_handCursorButton);
    m_layout->addWidget(m_arrowCursorButton);
    m_layout->addWidget(m_zoomOutButton);
    m_layout->addWidget(m_zoomInButton);
    m_layout->addWidget(m_zoomControl);
    m_layout->addWidget(m_pageControl);
    m_layout->addWidget(m_viewTypeButton);
}

// The menu is built when it is needed and goes when it closes.
void FloatItemWidget::showPageModeMenu()
{
    // Goes with the window, should that end while it is open.
    Modal<Menu> held(this);
    Menu& menu = *held;
    menu.setObjectName(QStringLiteral("pageModeMoreMenu"));
    // The document is looked up when an entry is chosen, not when the menu opens, so the mode goes
    // to the one active at that moment. Modes 6 and 7 have icons but no entry in this menu.
    const auto setMode = [this](int mode) {
        if (DocumentDetail* document = activeDocument())
            document->displayController()->setPageMode(mode);
    };
    createAction(&menu, QStringLiteral("SinglePageButton"), tr("单页"), [setMode] { setMode(2); });
    createAction(&menu, QStringLiteral("SinglePageSeries"), tr("单页连续"), [setMode] { setMode(3); });
    createAction(&menu, QStringLiteral("DoublePageButton"), tr("双联"), [setMode] { setMode(4); });
    createAction(&menu, QStringLiteral("DoublePageSeries"), tr("双联连续"), [setMode] { setMode(5); });
    // The bar stands near the bottom of the view: the menu opens above the button.
    const QPoint topLeft = m_viewTypeButton->mapToGlobal(QPoint(0, 0));
    // The menu has not been shown yet, so its height comes from the size hint. With the button's
    // top at 900 and a hint of 120 the menu opens at 780. The call returns only when the menu
    // closes, and events are handled meanwhile.
    menu.exec(QPoint(topLeft.x(), topLeft.y() - menu.sizeHint().height()));
    // If the window ended during exec, this strip went with it, so no member may be touched once
    // held is null.
    if (held)
        m_viewTypeButton->setDown(false);
}

void FloatItemWidget::initConnections()
{
    followActiveDocument();
    // Without a window the connections below are skipped, and input in the zoom and page controls
    // reaches no document.
    if (!m_context)
        return;

    connect(m_context, &DocumentWindow::documentOpened, this, [this](DocumentDetail* detail) {
        if (detail) {
            DisplayController* controller = detail->displayController();
            m_zoomControl->setScale(controller->scaleMode(), controller->scaleFactor());
        }
    });
    connect(m_zoomControl, &ZoomControlWidget::scaleNotify, this, [this](int scaleFactor) {
        if (DocumentDetail* document = activeDocument())
            document->displayController()->setScale(0, scaleFactor);
    });
    // The fit modes depend on the size of the view, so they go to the view instead of straight to
    // the controller. Values outside 1 to 5 are ignored.
    connect(m_zoomControl, &ZoomControlWidget::scaleModeNotify, this, [this](int mode) {
        DocumentGraphicsView* view = documentView(activeDocument());
        if (!view)
            return;
        switch (mode) {
        case 1: view->actualSize(); break;
        case 2: view->fitWidth(); break;
        case 3: view->fitHeight(); break;
        case 4: view->fitPage(); break;
        case 5: view->enterFullScreen(); break;
        default: break;
        }
    });
    connect(m_pageControl, &PageControlWidget::navigateNotify, this, [this](int index) {
        if (DocumentGraphicsView* view = documentView(activeDocument()))
            view->setCurrentPage(index);
    });
    connect(m_context, &DocumentWindow::menuBarChanged, this, [this](MenuRole role) {
        DocumentDetail* document = activeDocument();
        // PageRole is 4, so switching to the page tab leaves the page control alone. The tabs
        // before it reload the count and the index, which bring in what changed in the meantime.
        if (int(role) < 4 && document)
            m_pageControl->setPageInfo(document->pageCount(), document->displayController()->pageIndex());
    });
}

// Needs a document that is not null, since its controller is used without a test. Each block below
// keeps one order: drop the former controller's connection, show the present value, then connect.
// Without the first step a document left behind would still move these controls; without the
// second they would show its values until the next change. On the first call the connection
// handles are empty and disconnect does nothing.
void FloatItemWidget::bindDocument(DocumentDetail* document)
{
    ViewToolStrip::bindDocument(document);
    DisplayController* controller = document->displayController();

    disconnect(m_scaleConnection);
    m_zoomControl->setScale(controller->scaleMode(), controller->scaleFactor());
    m_scaleConnection = connect(controller, &DisplayController::scaleChanged, this, &FloatItemWidget::onScaleChanged);

    disconnect(m_pageIndexConnection);
    m_pageControl->setPageInfo(controller->pageCount(), controller->pageIndex());
    m_pageIndexConnection =
        connect(controller, &DisplayController::pageIndexChanged, m_pageControl, &PageControlWidget::setPageIndex);
    // A document replaced by another (a version made current) brings its own page count.
    disconnect(m_pageCountConnection);
    // The lambda may hold the bare controller pointer because the controller is also the sender:
    // once it is destroyed the connection ends. The index is read again with the count, as the old
    // one may lie beyond a smaller document.
    m_pageCountConnection = connect(controller, &DisplayController::pageCountChanged, this, [this, controller](int count) {
        m_pageControl->setPageInfo(count, controller->pageIndex());
    });

    disconnect(m_pageModeConnection);
    onPageModeChanged(controller->pageMode());
    m_pageModeConnection =
        connect(controller, &DisplayController::pageModeChanged, this, &FloatItemWidget::onPageModeChanged);
}

void FloatItemWidget::onScaleChanged(int mode, int scaleFactor)
{
    m_zoomControl->setScale(mode, scaleFactor);
}

void FloatItemWidget::onPageModeChanged(int mode)
{
    // Starts empty, so a mode without a picture clears the button instead of keeping the previous
    // mode's icon.
    QIcon icon;
    const QString path = pageModeIconPath(mode);
    if (!path.isEmpty()) {
        icon.addFile(path, QSize(40, 42), QIcon::Normal, QIcon::Off);
        // The same picture is given for the disabled state because Qt would otherwise derive a
        // greyed one from the normal picture.
        icon.addFile(path, QSize(40, 42), QIcon::Disabled, QIcon::Off);
    }
    m_viewTypeButton->setIcon(icon);
}

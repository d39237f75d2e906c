/*
 * Stacks the five ribbon pages and shows the one for the current tab. A tab change announced by
 * the window selects the page and is written back with setMenuRole; applyEnabled decides from the
 * active document and the script flag whether the whole stack is usable.
 */
#include "window/ToolBars.h"

#include "app/JavaScriptWorker.h"
#include "document/DocumentDetail.h"
#include "window/CommentToolBar.h"
#include "window/EditToolBar.h"
#include "window/PageToolBar.h"
#include "window/ProtectionToolBar.h"
#include "window/RibbonResources.h"
#include "window/ViewToolBar.h"
#include "window/WindowContext.h"

namespace {

// Matches anywhere in the name and heeds case: "main_toolbar" matches, "ToolBar" does not.
bool namesToolBars(const QString& component)
{
    return component.contains(QLatin1String("w_tool")) || component.contains(QLatin1String("toolbar"));
}

} // namespace

ToolBars::ToolBars(WindowContext* window) : QStackedWidget(window), m_window(window)
{
    initRibbonResources();
    setObjectName(QStringLiteral("ToolBars"));
    setAttribute(Qt::WA_StyledBackground);

    m_comment = new CommentToolBar(window);
    m_edit = new EditToolBar(window);
    m_view = new ViewToolBar(window);
    m_protection = new ProtectionToolBar(window);
    m_page = new PageToolBar(window);
    // The order gives the pages the indexes 0 to 4, and the tab's role is used as that index, so
    // it has to follow the values of MenuRole.
    for (QWidget* page : QList<QWidget*>{m_comment, m_edit, m_view, m_protection, m_page})
        addWidget(page);
    setCurrentIndex(0);

    if (m_window) {
        connect(m_window, &WindowContext::menuBarChanged, this, [this](MenuRole role) {
            if (role < 0 || role >= count())
                return;
            setCurrentIndex(role);
            m_window->setMenuRole(role);
            if (role == ViewRole)
                emit m_view->viewActivated(m_window->activeDocument() != nullptr);
        });
        connect(m_window, &WindowContext::activeDocumentChanged, this, [this] { applyEnabled(); });
    }
    applyEnabled();

    JavaScriptWorker* script = JavaScriptWorker::instance();
    connect(script, &JavaScriptWorker::compositeEnable, this, [this](const QString& name, bool enable) {
        if (!namesToolBars(name))
            return;
        // Kept apart from the document state, so that activating a document does not undo a
        // script's disabling.
        m_scriptEnabled = enable;
        applyEnabled();
    }, Qt::DirectConnection);
    connect(script, &JavaScriptWorker::compositeVisible, this, [this](const QString& name, bool visible) {
        if (namesToolBars(name))
            setVisible(visible);
    }, Qt::DirectConnection);
}

ToolBars::~ToolBars() = default;

void ToolBars::applyEnabled()
{
    setEnabled(m_scriptEnabled && m_window && m_window->activeDocument());
}

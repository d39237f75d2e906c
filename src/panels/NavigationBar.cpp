#include "panels/NavigationBar.h"

#include "document/DocumentDetail.h"


NavigationBar::NavigationBar(DocumentDetail* document, WindowContext* context, QWidget* parent)
    : QStackedWidget(parent), m_document(document), m_context(context)
{
    setObjectName(QStringLiteral("NavigationBar"));
    // The panels come in stack order: thumbnails; for an OFD document outline, custom tags,
    // bookmarks, document bodies, versions and layers, for a PDF document bookmarks; then the
    // annotation list, search and attachments. Each panel class joins here through addPanel.
    for (QWidget* panel : {m_thumbnails, m_outline, m_customTags, m_bookmarks, m_docBodies, m_versions, m_layers,
                           m_annotationList, m_search, m_attachments})
        addPanel(panel);
}

NavigationBar::~NavigationBar() = default;

void NavigationBar::addPanel(QWidget* panel)
{
    if (!panel)
        return;
    addWidget(panel);
    if (panel->metaObject()->indexOfSignal("hideNotify()") >= 0)
        connect(panel, SIGNAL(hideNotify()), this, SIGNAL(hideNotify()));
}

QSize NavigationBar::sizeHint() const
{
    return QSize(kBarWidth, 0);
}

void NavigationBar::showPanel(QWidget* panel)
{
    if (panel && indexOf(panel) >= 0)
        setCurrentWidget(panel);
    showBar();
}

void NavigationBar::showBar()
{
    resize(kBarWidth, height());
    show();
}

void NavigationBar::showThumbnails() { showPanel(m_thumbnails); }
void NavigationBar::showOutline() { showPanel(m_outline); }
void NavigationBar::showBookmarks() { showPanel(m_bookmarks); }
void NavigationBar::showAnnotationList() { showPanel(m_annotationList); }
void NavigationBar::showCustomTags() { showPanel(m_customTags); }
void NavigationBar::showAttachments() { showPanel(m_attachments); }
void NavigationBar::showDocBodyManager() { showPanel(m_docBodies); }
void NavigationBar::showVersionManager() { showPanel(m_versions); }
void NavigationBar::showSearch() { showPanel(m_search); }
void NavigationBar::showLayers() { showPanel(m_layers); }

QString NavigationBar::taggedText(const QString& tag) const
{
    Q_UNUSED(tag)
    // Only the custom-tag panel of an OFD document knows tagged texts; none has joined yet.
    return QString();
}

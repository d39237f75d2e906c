/*
 * Holds the side panels of one document in a stack and switches between them. The constructor
 * creates the panels, choosing some by document type, and addPanel stacks them and passes their
 * close requests on as the bar's own hideNotify. The show methods all go through showPanel, which
 * brings a panel to the front if the stack holds it and then makes the bar visible.
 */
#include "panels/NavigationBar.h"

#include "document/DocumentDetail.h"
#include "ofd/OFDDocBodyManagerWidget.h"
#include "ofd/OFDVersionManagerWidget.h"
#include "panels/AnnotationListWidget.h"
#include "panels/AttachmentListWidget.h"
#include "panels/DocumentThumbnailWidget.h"
#include "panels/OFDBookmarkWidget.h"
#include "panels/OFDCustomTagsWidget.h"
#include "panels/OFDLayerWidget.h"
#include "panels/OFDOutlineWidget.h"
#include "panels/PDFBookmarkWidget.h"
#include "panels/SearchTextWidget.h"

#include <QAbstractItemView>
#include <QLayout>

namespace {

// The frame of a panel whose contents come with its own subsystem: title, close button and an
// empty view.
template <class Frame>
Frame* emptyPanel(DocumentDetail* document, const QString& title, QWidget* parent)
{
    auto* panel = new Frame(document, parent);
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setTitle(title);
    panel->layout()->addWidget(panel->template findChild<QAbstractItemView*>());
    return panel;
}

} // namespace

NavigationBar::NavigationBar(DocumentDetail* document, DocumentWindow* context, QWidget* parent)
    : QStackedWidget(parent), m_document(document), m_context(context)
{
    setObjectName(QStringLiteral("NavigationBar"));
    // The stack order: thumbnails; for an OFD document outline, custom tags, bookmarks,
    // document bodies, versions and layers, for a PDF document bookmarks; then the annotation
    // list, search and attachments.
    m_thumbnails = new DocumentThumbnailWidget(document, context, this);
    addPanel(m_thumbnails);
    // A missing document takes the else branch, like any type other than OFD, and gets the PDF
    // bookmarks.
    if (document && document->documentType() == DocumentDetail::OfdDocument) {
        addPanel(m_outline = new OFDOutlineWidget(document, this));
        addPanel(m_customTags = new OFDCustomTagsWidget(document, this));
        addPanel(m_bookmarks = new OFDBookmarkWidget(document, this));
        addPanel(m_docBodies = new OFDDocBodyManagerWidget(document, this));
        addPanel(m_versions = new OFDVersionManagerWidget(document, this));
        addPanel(m_layers = new OFDLayerWidget(document, this));
    } else {
        addPanel(m_bookmarks = new PDFBookmarkWidget(document, this));
    }
    addPanel(m_annotationList = new AnnotationListWidget(document, this));
    addPanel(m_search = new SearchTextWidget(document, this));
    addPanel(m_attachments = new AttachmentListWidget(document, this));
}

NavigationBar::~NavigationBar() = default;

// Adds the panel at the end of the stack, so the order of calls in the constructor is the stack
// order.
void NavigationBar::addPanel(QWidget* panel)
{
    if (!panel)
        return;
    addWidget(panel);
    // The panel arrives as a plain QWidget, so the signal is looked up by name at run time,
    // inherited signals included. A panel without it is still stacked, and the string-based
    // connect is not attempted.
    if (panel->metaObject()->indexOfSignal("hideNotify()") >= 0)
        connect(panel, SIGNAL(hideNotify()), this, SIGNAL(hideNotify()));
}

QSize NavigationBar::sizeHint() const
{
    return QSize(kBarWidth, 0);
}

void NavigationBar::showPanel(QWidget* panel)
{
    // indexOf gives -1 for a widget outside the stack. For such a panel, or a null one, the
    // current panel stays in front and the bar is shown all the same.
    if (panel && indexOf(panel) >= 0)
        setCurrentWidget(panel);
    showBar();
}

void NavigationBar::showBar()
{
    // Sets the width back to kBarWidth, whatever it was, and keeps the height.
    resize(kBarWidth, height());
    show();
}

// These may be called for a panel the document type does not have; showPanel's test covers a null
// pointer.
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

// Without that panel the result is an empty string for any tag.
QString NavigationBar::taggedText(const QString& tag) const
{
    // Only the custom-tag panel of an OFD document knows tagged texts.
    return m_customTags ? m_customTags->taggedText(tag) : QString();
}

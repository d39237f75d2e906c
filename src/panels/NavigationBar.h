#pragma once

#include <QStackedWidget>

class DocumentDetail;
class DocumentThumbnailWidget;
class DocumentWindow;
class OFDCustomTagsWidget;
class OFDLayerWidget;
class SearchTextWidget;

// The stack of one document's navigation panels, one shown at a time: ten for an OFD document,
// five for a PDF document. The document area brings a panel forward for the role the user picks;
// a panel's close request comes out as hideNotify(). Panels the document's kind does not offer
// stay null.
class NavigationBar : public QStackedWidget {
    Q_OBJECT
public:
    static constexpr int kBarWidth = 215;

    NavigationBar(DocumentDetail* document, DocumentWindow* context, QWidget* parent);
    ~NavigationBar() override;

    QSize sizeHint() const override;

    void showThumbnails();
    void showOutline();
    void showBookmarks();
    void showAnnotationList();
    QWidget* annotationListPanel() const { return m_annotationList; }
    void showCustomTags();
    void showAttachments();
    void showDocBodyManager();
    void showVersionManager();
    void showSearch();
    void showLayers();
    // Width 215 at the current height, shown; the current panel stays.
    void showBar();

    // Empty for a PDF document.
    QString taggedText(const QString& tag) const;

    DocumentDetail* documentDetail() const { return m_document; }
    DocumentThumbnailWidget* thumbnails() const { return m_thumbnails; }
    SearchTextWidget* search() const { return m_search; }
    // Null for a PDF document.
    OFDLayerWidget* layers() const { return m_layers; }
    // Null for a PDF document.
    OFDCustomTagsWidget* customTags() const { return m_customTags; }
    // The outline panel (null for a PDF document) and the bookmarks panel (OFD or PDF).
    QWidget* outlinePanel() const { return m_outline; }
    QWidget* bookmarksPanel() const { return m_bookmarks; }

signals:
    void hideNotify();

private:
    // Adds a panel to the stack and passes its close request on.
    void addPanel(QWidget* panel);
    void showPanel(QWidget* panel);

    DocumentDetail* m_document = nullptr;
    DocumentWindow* m_context = nullptr;
    DocumentThumbnailWidget* m_thumbnails = nullptr;
    QWidget* m_outline = nullptr;
    QWidget* m_bookmarks = nullptr;
    QWidget* m_annotationList = nullptr;
    OFDCustomTagsWidget* m_customTags = nullptr;
    SearchTextWidget* m_search = nullptr;
    QWidget* m_docBodies = nullptr;
    OFDLayerWidget* m_layers = nullptr;
    QWidget* m_attachments = nullptr;
    QWidget* m_versions = nullptr;
};

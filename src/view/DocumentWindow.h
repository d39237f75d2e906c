#pragma once

#include <kestrum/docbody.h>

#include <QList>
#include <QMetaType>
#include <QString>
#include <QWidget>

class DocumentDetail;

// The ribbon tabs, in the order of the ribbon's pages.
enum MenuRole {
    CommentRole = 0,
    EditRole = 1,
    ViewRole = 2,
    ProtectRole = 3,
    PageRole = 4,
};
Q_DECLARE_METATYPE(MenuRole)

// What the panels, tools and views see of the main window that holds their document: its
// active document, the documents it opens and makes, and the announcements of its ribbon and
// page tool bar.
class DocumentWindow : public QWidget {
    Q_OBJECT

public:
    explicit DocumentWindow(QWidget* parent);
    ~DocumentWindow() override;

    // The window that holds the document; null for none.
    static DocumentWindow* of(const DocumentDetail* document);

    virtual DocumentDetail* activeDocument() const = 0;
    // Opens a PDF or OFD file; the outcome arrives later through the document.
    virtual void openDocument(const QString& path, bool readOnly) = 0;
    // Makes a new document of the active document's pages.
    virtual void extractPagesToNewDocument(const QList<int>& pageIndexes) = 0;
    // Shows an OFD document body of document's package: the tab that shows it, else a new tab.
    virtual void openDocumentBody(DocumentDetail* document, nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody> body);
    // Closes, after the usual question, the tab of the document that shows the body of this id
    // (DocumentDetail::currentDocBodyPath); nothing when none does.
    virtual void closeDocumentBody(const QString& id);

signals:
    void activeDocumentChanged(DocumentDetail* detail);
    void documentOpened(DocumentDetail* detail);
    void menuBarChanged(MenuRole role);
    void toolBarButtonClicked(int menuRole, int toolButtonIndex);
    void toolBarChanged(bool selectedRowsEmpty);
    void toolBarZoomInOutChanged(bool bMaxScale, bool bMinScale);
    void documentDeletePageFinished(DocumentDetail* detail);
};

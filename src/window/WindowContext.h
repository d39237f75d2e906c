#pragma once

#include "app/AppPreference.h"
#include "tools/CursorHandler.h"
#include "view/DocumentWindow.h"
#include "widgets/PageSetType.h"

#include <kestrum/document.h>

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class DisplayController;
class DocumentDetail;
class DocumentGraphicsView;
class DocumentPrompts;

// The command hub of one main window: owns the window's open documents, knows the active
// one, opens, creates and closes documents, and routes every user command to the active
// document, its view, its display state or its current tool. Without an active document a
// routed command does nothing.
class WindowContext : public DocumentWindow {
    Q_OBJECT

public:
    using CursorHandlerVisitor = std::function<void(const CursorHandler::Ptr&)>;
    using ViewVisitor = std::function<void(DocumentGraphicsView*)>;
    using DisplayControllerVisitor = std::function<void(DisplayController*)>;

    // File types of newBlankDocument.
    enum FileType {
        OfdFile = 0,
        PdfFile = 1,
    };

    explicit WindowContext(QWidget* parent);
    ~WindowContext() override;

    // Opens a PDF or OFD file; the outcome arrives later through the document. A file that is
    // open, or still opening, in any window is not opened again.
    void openDocument(const QString& path, bool readOnly) override;
    void openDocuments(const QStringList& paths);

    DocumentDetail* activeDocument() const override;
    void setActiveDocument(DocumentDetail* document);
    DocumentDetail* findDocument(const QString& path) const;
    DocumentDetail* visitDocuments(const std::function<bool(DocumentDetail*)>& predicate) const;
    int documentCount() const;
    QList<DocumentDetail*> documents() const;

    // Asks about unsaved changes and emits documentClosed; false when the document stays open.
    // The document stays in the list until removeDocument. A package's own tab closes the tabs
    // of its other bodies before it; one question covers the package's modified tabs.
    bool confirmCloseDocument(DocumentDetail* document);
    // Closes the documents one by one, asking for each with unsaved changes; a refusal ends
    // the asking and leaves the rest open.
    void closeDocumentsAsking();
    // The asking a closing window does, once: a refusal is not asked again while the window
    // is torn down. Runs before the window's pages go, as pending edits still reach them.
    void closeDocumentsOnTearDown();
    // Whether closeDocumentsOnTearDown would ask: the typing and editing still open are ended
    // first, as the asking ends them.
    bool closingAsks();
    // The tear-down asks nothing: the documents go with the window unsaved, their edits left in
    // their journals as a crash leaves them.
    void leaveDocumentsUnasked() { m_tornDown = true; }
    bool removeDocument(DocumentDetail* document);
    bool closeAllDocuments();

    // The new document, already shown; null when it could not be made.
    DocumentDetail* newBlankDocument(int fileType, const BlankFileSetting& setting);
    void extractPagesToNewDocument(const QList<int>& pageIndexes) override;
    void openDocumentBody(DocumentDetail* document, nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody> body) override;
    void closeDocumentBody(const QString& id) override;
    // Takes over a document rebuilt by the auto-save recovery.
    void addRecoveredDocument(DocumentDetail* document);
    // The dialogs through which the window's documents ask their user.
    DocumentPrompts* documentPrompts() const;

    // State of the active document.
    bool canUndo() const;
    bool canRedo() const;
    bool isClean() const;
    // False for a read-only document: it is never written in place.
    bool canSave() const;

    int menuRole() const;
    void setMenuRole(int role);

    void visitCursorHandler(const CursorHandlerVisitor& visitor) const;
    void visitActiveView(const ViewVisitor& visitor) const;
    void visitDisplayController(const DisplayControllerVisitor& visitor) const;

public slots:
    // Commands that need no document.
    void openFile();
    void newDocument();
    void showAboutDialog();
    void openSupportPage();

    // Document commands.
    void undo();
    void redo();
    void save();
    // The same, blocking; true when the active document's file then holds all it shows.
    bool saveAndWait();
    void saveAs();
    void showPrintDialog();
    // The print dialog for the document with the pages preselected; nothing when it may not be printed.
    void showPrintDialogFor(DocumentDetail* document, const QList<int>& pages);
    void requestAddBookmark();
    void requestRenameBookmark();

    // Commands of the current tool.
    void copy();
    void cut();
    void paste();
    void remove();
    void selectAll();
    void exitEditState();
    void useSelectTool();
    void useHandTool();
    // A shape tool of the kind (0 line ... 6 cloud), or the area-highlight tool, for the
    // active document's view.
    void useShapeTool(int shapeKind);
    void useRubberTool();

    // Commands of the view and the display state.
    void openSearchDialog();
    void switchWindowMaximumState();
    void setPageForActualSize();
    void setPageForFitWidth();
    void setPageForFitHeight();
    void setPageForFitPageSize();
    void zoomIn();
    void zoomOut();
    void switchFullScreen();
    void setForSinglePage();
    void setForSinglePageSeries();
    void setForDoublePage();
    void setForDoublePageSeries();
    void setForDoublePageRight();
    void setForDoublePageRightSeries();
    void scrollUp();
    void scrollDown();
    void scrollLeft();
    void scrollRight();
    void navigatetoPrevPage();
    void navigateToNextPage();
    void navigateToFirstPage();
    void navigateToLastPage();
    void rotatePageLeft();
    void rotatePageRight();

    // Takes a key without doing anything.
    void ignoreCommand();

    // Operations the main window supplies; the bodies here do (almost) nothing.
    virtual void closeTab(DocumentDetail* detail);
    virtual void closeActiveDocument();
    virtual void showProgress(const QString& text, float value, float minimum, float maximum);
    virtual void hideProgress();
    virtual void switchNextDocument();
    virtual void switchPrevDocument();
    virtual void hideNavigationBar();
    virtual void showThumbnail();
    virtual void showBookmark();
    virtual void showAnnotationList();
    virtual void showAttachmentList();
    virtual void showSemanticsTree();
    virtual void showSearchList();
    virtual void setNextMenuTabActive();
    virtual void setPrevMenuTabActive();
    virtual void switchMenuCollapse();
    virtual void addTextBoxAnnot();
    virtual void addLineAnnot();
    virtual void addArrowAnnot();
    virtual void addOvalAnnot();
    virtual void addRectangleAnnot();
    virtual void addPolygonAnnot();
    virtual void addCloudAnnot();
    virtual void addPolylineAnnot();
    virtual void addInkAnnot();
    virtual void useInkEraser();

signals:
    void focusChanged(bool focus);
    void closeNotify();
    void documentClosed(DocumentDetail* detail);
    void canUndoChanged(bool canUndo);
    void canRedoChanged(bool canRedo);
    void cleanChanged(bool clean);
    // Follows cleanChanged with the active document's canSave.
    void canSaveChanged(bool canSave);
    void exitEditStateNotify();
    void cursorHandlerChanged(CursorHandler::Ptr handler);
    void changeDocumentItem(DocumentDetail* detail);
    // An open of that path ended without a document (its box has been shown).
    void documentOpenFailed(const QString& path);
    void pageSelectFinished(PageSetType type, QList<int> selectIndexList, int pageNum);

protected:
    void dropEvent(QDropEvent* event) override;
    // The question about unsaved changes, made and about to ask: a window may place it.
    virtual void placeClosingQuestion(QWidget* question) { Q_UNUSED(question) }
    // Called before a document joins the window, so the parts that show documents exist.
    virtual void prepareDocumentPage() {}
    // Ends the typing and editing still open in the document, before it is written.
    void commitPendingEdits(DocumentDetail* document);

private:
    // Gives a document the window's prompts and shows its save progress.
    void attachDocument(DocumentDetail* document);
    void onOpenResult(DocumentDetail* document, const QString& path, bool success);
    // Gives the document its id, appends it, makes it active and announces it.
    void addOpenedDocument(DocumentDetail* document);
    // Shows a toast over the document's view when its journal pauses.
    void watchJournal(DocumentDetail* document);
    void relayCleanChanged(bool clean);
    // Confirms and removes the tabs of root's bodies that went on in another file; false at the
    // first one that stays.
    bool closeBodyTabsOf(DocumentDetail* root);
    // The open tabs of the document's package (those on its files, however the path is spelt),
    // the package's own tab first.
    QList<DocumentDetail*> packageTabs(DocumentDetail* document) const;
    // Asks once about the package's modified tabs before the closing ones go; false when they stay.
    bool confirmClosePackage(const QList<DocumentDetail*>& closing, const QList<DocumentDetail*>& package);
    // Writes the package from its first modified tab; true when none of them differs from the file.
    bool savePackage(const QList<DocumentDetail*>& modified);
    // The other tabs of the document's package follow its saves, and its saves under a new name.
    void followPackageSaves(DocumentDetail* document);
    void followSaveAs(DocumentDetail* root, const QList<QPointer<DocumentDetail>>& tabs);
    void useToolAfterExit(bool hand);

    QList<DocumentDetail*> m_documents;
    // Documents whose open result is still awaited; not yet the window's.
    QList<DocumentDetail*> m_pendingDocuments;
    DocumentDetail* m_activeDocument = nullptr;
    bool m_tornDown = false;
    int m_menuRole = CommentRole;
    // Connections that relay the active document's notifications.
    QList<QMetaObject::Connection> m_relays;
    std::unique_ptr<DocumentPrompts> m_prompts;
};

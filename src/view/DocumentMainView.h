#pragma once

#include "document/DocumentActions.h"

#include <QMainWindow>

class DocumentDetail;
class DocumentGraphicsScene;
class DocumentGraphicsView;
class DocumentWindow;
class FloatToolBars;
class LeftToolBars;

// The page view of one document inside its area: builds the document's scene and view,
// restores the display state, carries the floating tool bar and couples it with the side bar's
// tool strip, rebuilds the scene when the document is reloaded, and runs the actions of pages
// and links (go to, web addresses and media files, the last two only after the user agrees).
class DocumentMainView : public QMainWindow {
    Q_OBJECT
public:
    DocumentMainView(DocumentDetail* document, DocumentWindow* context, QWidget* parent);
    ~DocumentMainView() override;

    // Takes the side bar's tool strip: hides it and lets it call the floating tool bar back,
    // and shows it while the floating tool bar is away. Null is ignored.
    void setLeftSideBar(LeftToolBars* strip);

    DocumentDetail* documentDetail() const { return m_document; }
    FloatToolBars* floatToolBars() const { return m_floatToolBars; }
    DocumentGraphicsScene* documentScene() const;
    DocumentGraphicsView* documentView() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void onUnloadDocument();
    void onReloadDocument();
    void onPageOpenAction(int index);
    void onPageClickAction(PageOpenAction::Ptr action);
    // What go-to, web and media actions share between page and link actions.
    void runAction(const PageOpenAction::Ptr& action);
    void openWebAddress(const QString& address);
    void playMedia(const QString& path);
    void applyDisplayState();
    void showFloatToolBars(bool show);

    DocumentDetail* m_document = nullptr;
    DocumentWindow* m_context = nullptr;
    LeftToolBars* m_leftToolBars = nullptr;
    FloatToolBars* m_floatToolBars = nullptr;
};

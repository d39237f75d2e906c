#pragma once

#include "widgets/DialogBase.h"

#include <QPoint>
#include <QStringList>

#include <memory>

class ColorComboBox;
class ComboBox;
class DocumentGraphicsScene;
class DocumentGraphicsView;
class DocumentDetail;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;
struct LinkAnnotationCache;

// Edits what a link does ("行动": a page of the document, a file or a web address, by the
// link's kind; a link of another kind keeps its actions) and how it looks ("外观"). "确定"
// writes the choices into the record and ends with Apply; the document itself is left alone.
class LinkAnnotEditDialog : public DialogBase {
    Q_OBJECT
public:
    // document: a second document object over the edited document, for the page preview.
    LinkAnnotEditDialog(const std::shared_ptr<DocumentDetail>& document,
                        const std::shared_ptr<LinkAnnotationCache>& cache, QWidget* parent);
    ~LinkAnnotEditDialog() override;

    // The link kind the dialog was built for: 0 page, 1 file, 2 web, 3 other.
    int actionKind() const { return m_kind; }

    // Item values of the appearance boxes.
    static const int kHighlightModes[4];
    static const int kBorderStyles[3];

protected:
    // Clicks on the preview's pages.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* createOpenFileWidget();
    QWidget* createOpenUrlWidget();
    QWidget* createNavigationWidget();
    QWidget* createAppearanceWidget();
    QTabWidget* createTabWidget();
    QWidget* createBottomWidget();
    void loadValues();
    void applyValues();
    void chooseFile();
    void updateAcceptButton();

    std::shared_ptr<DocumentDetail> m_document;
    std::shared_ptr<LinkAnnotationCache> m_cache;
    int m_kind = 3;
    QStringList m_urlHistory;
    QLabel* m_pageIndexLabel = nullptr;
    ComboBox* m_urlBox = nullptr;
    QLineEdit* m_filePathEdit = nullptr;
    ComboBox* m_linkTypeBox = nullptr;
    ColorComboBox* m_colorBox = nullptr;
    ComboBox* m_highlightBox = nullptr;
    ComboBox* m_lineStyleBox = nullptr;
    ComboBox* m_lineWidthBox = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_acceptButton = nullptr;
    // The page preview over the document object; deleted before that object.
    DocumentGraphicsView* m_previewView = nullptr;
    DocumentGraphicsScene* m_previewScene = nullptr;
    QPoint m_pressPosition;
};

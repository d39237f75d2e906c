#pragma once

#include "widgets/PageSetType.h"
#include "widgets/RibbonScrollControl.h"

#include <QList>

class DocumentDetail;
class PageComboBox;
class PermissionHook;
class QToolButton;
class WindowContext;

// The ribbon page of the page tab: the page-set selector and the page commands, which the page
// organiser of the active document carries out. Built when first shown.
class PageToolBar : public RibbonScrollControl {
    Q_OBJECT
public:
    // Command indexes of toolBarButtonClicked.
    enum Command {
        ZoomInThumbnails = 0,
        ZoomOutThumbnails = 1,
        RotateLeft = 2,
        RotateRight = 3,
        DeletePages = 4,
        ExtractPages = 5,
        InsertBlankPage = 6,
        InsertFilePages = 7,
    };
    static constexpr int kMenuRole = 4;

    explicit PageToolBar(WindowContext* window);
    ~PageToolBar() override;

    void relayoutButtons() override;

    // The text the selector shows for a selection of 0-based indexes in a document of pageNum
    // pages; empty when it shows nothing.
    static QString selectionText(PageSetType type, const QList<int>& list, int pageNum, bool* changes);

    bool isBuilt() const { return m_built; }
    QWidget* container() const { return m_container; }
    PageComboBox* pageSetComboBox() const { return m_pageSet; }
    QToolButton* button(const QString& name) const;

signals:
    void toolBarButtonClicked(int menuRole, int toolButtonIndex);

public slots:
    void onPageSetChanged(PageSetType pageSetType);
    void onPageSelectFinished(PageSetType type, QList<int> list, int pageNum);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    QToolButton* addButton(const QString& name, const QString& text, const QString& tip, const QString& glyph,
                           int command);
    // The rule of every widget: the document's permission allows editing.
    static bool editable(DocumentDetail* document);
    void applyEnabled(DocumentDetail* document);

    WindowContext* m_window = nullptr;
    QWidget* m_container = nullptr;
    PageComboBox* m_pageSet = nullptr;
    QList<QToolButton*> m_buttons;
    QList<QWidget*> m_strip;
    PermissionHook* m_permissionHook = nullptr;
    bool m_built = false;
};

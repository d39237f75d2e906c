/*
 * Declares a toolbar whose widgets exist only after its first show. Until then the widget
 * accessors return null and the update methods return without effect.
 */
#pragma once

#include "widgets/RibbonScrollControl.h"

#include <QMetaObject>
#include <QStringList>

class DocumentDetail;
class PageNavigateWidget;
class QButtonGroup;
class QToolButton;
class ViewScaleWidget;
class WindowContext;

// The ribbon page "view": zoom, the fit modes and full screen, the page navigator and the page
// layouts of the active document, kept in step with its display state. Built when first shown.
class ViewToolBar : public RibbonScrollControl {
    Q_OBJECT
public:
    explicit ViewToolBar(WindowContext* window);
    ~ViewToolBar() override;

    // "10%" ... "6400%".
    static const QStringList& zoomPresetTexts();

    // Takes the display's scale mode and percentage; the percentage is ignored for mode 5.
    void updateScaleButtons(int mode, int percent);
    void onScaleChanged(int mode, int percent);
    // Modes 2 to 7 check a layout button; other values leave the current one checked.
    void onPageModeChanged(int mode);

    void relayoutButtons() override;

    bool isBuilt() const { return m_built; }
    QWidget* container() const { return m_container; }
    ViewScaleWidget* scaleWidget() const { return m_scale; }
    PageNavigateWidget* navigator() const { return m_navigator; }
    QButtonGroup* zoomGroup() const { return m_zoomGroup; }
    QButtonGroup* layoutGroup() const { return m_layoutGroup; }
    QToolButton* button(const QString& name) const;

signals:
    // Handled by onViewActivated, which is connected during build, so an emission before the first
    // show does not refresh the navigator.
    void viewActivated(bool activeDocumentExist);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    QToolButton* addButton(const QString& name, const QString& tip, QButtonGroup* group);
    void connectControls();
    void applyDocument(DocumentDetail* document);
    void onViewActivated(bool activeDocumentExist);

    WindowContext* m_window = nullptr;
    QWidget* m_container = nullptr;
    ViewScaleWidget* m_scale = nullptr;
    PageNavigateWidget* m_navigator = nullptr;
    QButtonGroup* m_zoomGroup = nullptr;
    QButtonGroup* m_layoutGroup = nullptr;
    QList<QToolButton*> m_buttons;
    // Every widget in left-to-right order, separators included; relayoutButtons places them in
    // this order.
    QList<QWidget*> m_strip;
    // These four handles belong to the display followed last; applyDocument replaces them
    // together.
    QMetaObject::Connection m_scaleConnection;
    QMetaObject::Connection m_modeConnection;
    QMetaObject::Connection m_pageConnection;
    QMetaObject::Connection m_pageCountConnection;
    // Set once build has returned and not reset afterwards.
    bool m_built = false;
};

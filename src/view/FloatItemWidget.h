#pragma once

#include "view/ViewToolStrip.h"

class HBoxLayout;
class PageControlWidget;
class QButtonGroup;
class ZoomControlWidget;

// The controls of the floating tool bar: hide to the left, hand and select tools, zoom out and
// in, the zoom and page fields and the page-layout menu. They act on the window's active
// document and follow whichever document becomes active.
class FloatItemWidget : public ViewToolStrip {
    Q_OBJECT
public:
    FloatItemWidget(QWidget* parent, DocumentWindow* context);
    ~FloatItemWidget() override;

    ZoomControlWidget* zoomControl() const { return m_zoomControl; }
    PageControlWidget* pageControl() const { return m_pageControl; }
    ToolButton* animationButton() const { return m_animationButton; }
    ToolButton* viewTypeButton() const { return m_viewTypeButton; }

    // The page-layout icon of the view-type button; empty outside modes 2 to 7.
    static QString pageModeIconPath(int mode);

signals:
    void sigAnimationStart();

private slots:
    void onScaleChanged(int mode, int scaleFactor);
    void onPageModeChanged(int mode);

private:
    void initWidget();
    void initConnections();
    void bindDocument(DocumentDetail* document) override;
    void showPageModeMenu();

    HBoxLayout* m_layout = nullptr;
    QButtonGroup* m_toolGroup = nullptr;
    ToolButton* m_animationButton = nullptr;
    ToolButton* m_zoomOutButton = nullptr;
    ToolButton* m_zoomInButton = nullptr;
    ToolButton* m_viewTypeButton = nullptr;
    ZoomControlWidget* m_zoomControl = nullptr;
    PageControlWidget* m_pageControl = nullptr;
    QMetaObject::Connection m_scaleConnection;
    QMetaObject::Connection m_pageIndexConnection;
    QMetaObject::Connection m_pageCountConnection;
    QMetaObject::Connection m_pageModeConnection;
};

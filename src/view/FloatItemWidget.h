#pragma once

#include "tools/CursorHandler.h"

#include <QMetaObject>
#include <QWidget>

class DocumentDetail;
class HBoxLayout;
class PageControlWidget;
class QButtonGroup;
class ToolButton;
class WindowContext;
class ZoomControlWidget;

// The controls of the floating tool bar: hide to the left, hand and select tools, zoom out and
// in, the zoom and page fields and the page-layout menu. They act on the window's active
// document and follow whichever document becomes active.
class FloatItemWidget : public QWidget {
    Q_OBJECT
public:
    FloatItemWidget(QWidget* parent, WindowContext* context);
    ~FloatItemWidget() override;

    ZoomControlWidget* zoomControl() const { return m_zoomControl; }
    PageControlWidget* pageControl() const { return m_pageControl; }
    ToolButton* animationButton() const { return m_animationButton; }
    ToolButton* handCursorButton() const { return m_handCursorButton; }
    ToolButton* arrowCursorButton() const { return m_arrowCursorButton; }
    ToolButton* viewTypeButton() const { return m_viewTypeButton; }

    // The page-layout icon of the view-type button; empty outside modes 2 to 7.
    static QString pageModeIconPath(int mode);

signals:
    void sigAnimationStart();

private slots:
    void onZoomIn();
    void onZoomOut();
    void onHandCursorButtonClicked();
    void onArrowCursorButtonClicked();
    void onScaleChanged(int mode, int scaleFactor);
    void onPageModeChanged(int mode);
    void onHandleModeChanged(CursorHandler::Ptr handler);

private:
    void initWidget();
    void initConnections();
    void bindDocument(DocumentDetail* document);
    void showPageModeMenu();
    DocumentDetail* activeDocument() const;

    HBoxLayout* m_layout = nullptr;
    QButtonGroup* m_toolGroup = nullptr;
    ToolButton* m_animationButton = nullptr;
    ToolButton* m_handCursorButton = nullptr;
    ToolButton* m_arrowCursorButton = nullptr;
    ToolButton* m_zoomOutButton = nullptr;
    ToolButton* m_zoomInButton = nullptr;
    ToolButton* m_viewTypeButton = nullptr;
    ZoomControlWidget* m_zoomControl = nullptr;
    PageControlWidget* m_pageControl = nullptr;
    WindowContext* m_context = nullptr;
    QMetaObject::Connection m_scaleConnection;
    QMetaObject::Connection m_pageIndexConnection;
    QMetaObject::Connection m_pageModeConnection;
    QMetaObject::Connection m_cursorHandlerConnection;
};

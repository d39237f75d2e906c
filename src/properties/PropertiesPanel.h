#pragma once

#include <QPushButton>
#include <QWidget>

#include <memory>

class DocumentDetail;
class PageAnnotation;
class QLabel;
class QListWidget;
class QToolButton;

// The side panel at the right of a document's area that shows and edits the properties of one
// annotation: a header with its close button above a list of sections.
class PropertiesPanel : public QWidget {
    Q_OBJECT
public:
    PropertiesPanel(DocumentDetail* document, QWidget* parent);
    ~PropertiesPanel() override;

    // Empties the sections and rebuilds them for the annotation; null leaves them empty.
    void updatePanel(const std::shared_ptr<PageAnnotation>& annotation);

    DocumentDetail* documentDetail() const { return m_document; }
    std::shared_ptr<PageAnnotation> currentAnnotation() const { return m_annotation; }
    QListWidget* sectionList() const { return m_sectionList; }
    QToolButton* closeButton() const { return m_closeButton; }

signals:
    void signalClose();

private:
    QWidget* createHeaderWidget();

    DocumentDetail* m_document = nullptr;
    QListWidget* m_sectionList = nullptr;
    QToolButton* m_closeButton = nullptr;
    std::shared_ptr<PageAnnotation> m_annotation;
};

// The narrow checkable button beside the properties panel: toggling it shows or hides the
// panel, and the panel's close button clicks it.
class PropertiesPanelController : public QPushButton {
    Q_OBJECT
public:
    PropertiesPanelController(PropertiesPanel* panel, QWidget* parent);
    ~PropertiesPanelController() override;

private:
    PropertiesPanel* m_panel = nullptr;
};

#pragma once

#include "properties/PropertyControls.h"

#include <QColor>
#include <QPushButton>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>

struct AnnotsChangedEventArgs;
class DocumentDetail;
class IAnnotationAppearance;
class PageAnnotation;
class QGridLayout;
class QLabel;
class QListWidget;
class QToolButton;
class QUndoCommand;

// The side panel at the right of a document's area that shows and edits the properties of one
// annotation: a header with its close button above a list of sections, rebuilt from nothing
// for every annotation the view hands it. Every change of a row becomes one undo command.
// The panel empties when its annotation leaves its page, and reads its values again once an
// undo, a redo or another change of the document's history has taken effect; until then its
// rows change nothing.
class PropertiesPanel : public QWidget {
    Q_OBJECT
public:
    PropertiesPanel(DocumentDetail* document, QWidget* parent);
    ~PropertiesPanel() override;

    // Empties the sections and rebuilds them for the annotation; null leaves them empty.
    // Taken by value: the panel passes its own annotation, which this resets.
    void updatePanel(std::shared_ptr<PageAnnotation> annotation);

    DocumentDetail* documentDetail() const { return m_document; }
    std::shared_ptr<PageAnnotation> currentAnnotation() const { return m_annotation; }
    QListWidget* sectionList() const { return m_sectionList; }
    QToolButton* closeButton() const { return m_closeButton; }
    int pressedOpacity() const { return m_pressedOpacity; }

    // The six dash patterns of the dashed border styles 1 to 6.
    static const QVector<QVector<int>>& dashPatterns();
    // The border-style index (1-6) of a dash pattern; 0 when it is none of the six.
    static int typeIndex(const QVector<int>& dashes);
    // Signature seals are shown but not edited.
    static bool isSeal(const std::shared_ptr<PageAnnotation>& annotation);

    // The typed view of an appearance, sharing its ownership; empty when it has another class.
    template <class Ap>
    static std::shared_ptr<Ap> typedAppearance(const std::shared_ptr<IAnnotationAppearance>& appearance);
    // Writes the border effect, style and dashes of a border-style index.
    template <class A, class Ap>
    static void applyBorderStyle(const std::shared_ptr<A>& annotation, int index);

signals:
    void signalClose();

private:
    QWidget* createHeaderWidget();
    void appendSection(QWidget* section, int height);
    QWidget* createSpacerWidget();
    QWidget* createTitleWidget(const QString& text);
    QGridLayout* createGridLayout(QWidget* section);

    // Type, information, "设为默认" and dates.
    QWidget* createTypeWidget();
    QWidget* createInfoWidget(bool editable);
    QWidget* createDateWidget();
    QWidget* createUseAsDefaultWidget();
    void commitInfo(bool author, const QString& text);

    // Appearance sections per type (PropertiesSections.cpp).
    QWidget* createTextMarkupApWidget();
    QWidget* createCaretApWidget();
    QWidget* createRegionApWidget();
    QWidget* createLineApWidget();
    QWidget* createPolygonApWidget();
    QWidget* createPolylineApWidget();
    QWidget* createStampApWidget();
    QWidget* createInkApWidget();
    // Text boxes and typewriter text (PropertiesTextSections.cpp).
    QWidget* createTextBoxApWidget();
    QWidget* createTypeWriterWidget();
    QWidget* createTextBoxWidget();

    // Whether the type has sections of its own; appends those that follow the information.
    static bool hasTypeSections(int type);
    void appendTypeSections(int type);

    // Rows (PropertyRows.h).
    template <class A, class Ap>
    void addOpacityWidget(QWidget* section, QGridLayout* layout, int row);
    template <class A, class Ap>
    void addColorWidget(QWidget* section, QGridLayout* layout, int row, std::function<QColor(Ap*)> getter,
                        std::function<void(Ap*, const QColor&)> setter, const QString& caption,
                        bool transparentEnabled);
    template <class A, class Ap>
    void addThicknessWidget(QWidget* section, QGridLayout* layout, int row, std::function<float(Ap*)> getter,
                            std::function<void(Ap*, float)> setter);
    template <class A, class Ap>
    void addBorderStyleWidget(QWidget* section, QGridLayout* layout, int row, bool withCloud);
    // Border style, thickness, fill colour (WithFill), colour and opacity from row on.
    template <class A, class Ap, bool WithFill>
    void addOutlineRows(QWidget* section, QGridLayout* layout, int row, bool withCloud);
    template <class A, class Ap>
    void addLineEndPointStyleWidget(QWidget* section, QGridLayout* layout, int row, LineEndPointRole role);
    // The font rows act on the typed annotation (A a text annotation class).
    template <class A, class Ap>
    void addFontColorWidget(QWidget* section, QGridLayout* layout, int row);
    template <class A, class Ap>
    void addFontFamilyWidget(QWidget* section, QGridLayout* layout, int row);
    template <class A, class Ap>
    void addFontStyleWidget(QWidget* section, QGridLayout* layout, int row);
    template <class A, class Ap>
    void addFontSizeWidget(QWidget* section, QGridLayout* layout, int row);
    template <class A, class Ap, class T>
    void buildFontCommand(const std::shared_ptr<PageAnnotation>& annotation, const std::shared_ptr<A>& typed,
                          const std::shared_ptr<Ap>& appearance, std::function<void(A*, T)> setter, T newValue,
                          T oldValue);
    template <class A, class Ap>
    void commitOpacity(const std::shared_ptr<PageAnnotation>& annotation, const std::shared_ptr<A>& typed,
                       QSlider* slider, QLineEdit* edit, int percent);

    // The worker road: the factory builds the command on the document's worker; it is pushed
    // back here (after a fetch of the page image when refetch is set).
    void buildOnWorker(std::function<QUndoCommand*()> factory, const std::shared_ptr<PageAnnotation>& annotation,
                       bool refetch);
    // Pushes the command; a refused one is deleted and the rows are put back to the
    // annotation's values. Refused while the history is settling.
    bool pushChange(QUndoCommand* command);
    void scheduleRebuild();
    void onAnnotationsChanged(const AnnotsChangedEventArgs& args);
    // The undo stack moved by something other than the panel's own push.
    void onHistoryMoved();

    DocumentDetail* m_document = nullptr;
    QListWidget* m_sectionList = nullptr;
    QToolButton* m_closeButton = nullptr;
    std::shared_ptr<PageAnnotation> m_annotation;
    QString m_lastAuthor;
    QString m_lastSubject;
    int m_pressedOpacity = 0;
    bool m_rebuildScheduled = false;
    bool m_pushing = false;
    // Set from a history move until the worker has run every step queued up to it.
    bool m_settling = false;
    int m_historyMoves = 0;
};

// The narrow checkable button beside the properties panel: toggling it shows or hides the
// panel, and the panel's close button clicks it.
class PropertiesPanelController : public QPushButton {
    Q_OBJECT
public:
    PropertiesPanelController(QWidget* panel, QWidget* parent);
    ~PropertiesPanelController() override;

private:
    QWidget* m_panel = nullptr;
};

// The editor rows of the properties panel, one template per kind of property over an
// annotation class A and its appearance class Ap. Included by the files that build sections.
#pragma once

#include "properties/PropertiesPanel.h"

#include "annotation/Annotation.h"
#include "annotation/AnnotationAppearance.h"
#include "annotation/AnnotationBorder.h"
#include "annotation/InkAnnotation.h"
#include "annotation/InsertCaretAnnotation.h"
#include "annotation/LineAnnotation.h"
#include "annotation/PageAnnotation.h"
#include "annotation/PolygonAnnotation.h"
#include "annotation/RegionAnnotation.h"
#include "annotation/TextMarkupAnnotation.h"
#include "annotation/UnknownAnnotation.h"
#include "history/AnnotationCommands.h"
#include "widgets/ColorComboBox.h"

#include "annotation/TextAnnotation.h"
#include "annotation/TextAppearance.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QReadLocker>
#include <QSignalBlocker>
#include <QUndoCommand>
#include <QVariant>
#include <QWriteLocker>

#include <type_traits>

namespace propertyrows {

constexpr int kControlWidth = 130;
constexpr int kControlHeight = 32;

// Holds the annotation's write lock (none without a lock) for the life of the object.
class WriteLock {
public:
    // The constructor blocks until the lock is free, and the destructor gives it back on each way
    // out of the scope, early returns included. A null annotation, or one without a lock, makes
    // both do nothing.
    explicit WriteLock(const std::shared_ptr<PageAnnotation>& annotation)
        : m_lock(annotation ? annotation->lock() : nullptr)
    {
        if (m_lock)
            m_lock->lockForWrite();
    }
    ~WriteLock()
    {
        if (m_lock)
            m_lock->unlock();
    }

private:
    // Kept from construction, so the lock that is released is the one that was taken. It is a
    // plain pointer: the caller must keep the annotation alive while this object exists, which the
    // command closures do by capturing it.
    QReadWriteLock* m_lock;
};

// The shared counterpart of WriteLock, for reading values into the controls. The rows close its
// scope before they build a command, because the command's steps ask for the write lock of the
// same annotation.
class ReadLock {
public:
    explicit ReadLock(const std::shared_ptr<PageAnnotation>& annotation)
        : m_lock(annotation ? annotation->lock() : nullptr)
    {
        if (m_lock)
            m_lock->lockForRead();
    }
    ~ReadLock()
    {
        if (m_lock)
            m_lock->unlock();
    }

private:
    QReadWriteLock* m_lock;
};

// A parent command with one ModifyAnnotationCommand child that re-selects the annotation.
inline QUndoCommand* selectingCommand(DocumentDetail* document, const std::shared_ptr<PageAnnotation>& annotation,
                                      std::function<void()> redo, std::function<void()> undo)
{
    auto* parent = new QUndoCommand;
    // Not a leak: a QUndoCommand given a parent adds itself to that parent, which runs it on redo
    // and undo and deletes it.
    new ModifyAnnotationCommand(document, redo, undo, annotation, parent, true);
    return parent;
}

// Builds a new A around the annotation; it is not a cast of the pointer passed in. The rows make
// one and let their handlers and commands share it.
template <class A>
std::shared_ptr<A> typedAnnotation(const std::shared_ptr<PageAnnotation>& annotation)
{
    return std::make_shared<A>(annotation);
}

// Refits the rectangle where the class does and draws the appearance stream again.
inline void refresh(IAnnotationAppearance* appearance)
{
    // Callers pass the result of typedAppearance or appearance() unchecked, so null has to be
    // accepted here.
    if (!appearance)
        return;
    // The rectangle is refitted first so that the stream is drawn for its final size. The caller
    // must already hold the write lock, as nothing is locked here.
    appearance->fitRect();
    appearance->updateAppearanceStream();
}

// Puts the label in column 0 and lets the control span columns 1 and 2. The opacity row uses those
// two columns separately, for its slider and its percent field.
inline void placeControl(QGridLayout* layout, QLabel* label, QWidget* control, int row)
{
    layout->addWidget(label, row, 0);
    control->setFixedSize(kControlWidth, kControlHeight);
    layout->addWidget(control, row, 1, 1, 2, Qt::AlignRight);
}

} // namespace propertyrows

// Returns the appearance as Ap, or null when there is none or when its kind belongs to another
// class. With Ap as TextBoxAppearance, kind 2 gives the text box appearance, while kind 4 matches
// its case, finds nothing to return for this Ap and falls out to null. Callers must therefore
// check the result. Asking for IAnnotationAppearance itself skips the kind check.
template <class Ap>
std::shared_ptr<Ap> PropertiesPanel::typedAppearance(const std::shared_ptr<IAnnotationAppearance>& appearance)
{
    if (!appearance)
        return nullptr;
    if constexpr (std::is_same_v<Ap, IAnnotationAppearance>) {
        return appearance;
    } else {
        // The tests inside the cases are if constexpr because the as...() calls return different
        // pointer types; a plain if would have to compile them all against one return type. A new
        // appearance class needs its own case here, or its rows get null.
        switch (appearance->kind()) {
        case 2:
            if constexpr (std::is_same_v<Ap, TextBoxAppearance>)
                return appearance->asTextBoxAppearance();
            break;
        case 4:
            if constexpr (std::is_same_v<Ap, TypeWriterAppearance>)
                return appearance->asTypeWriterAppearance();
            break;
        case 5:
            if constexpr (std::is_same_v<Ap, LineAppearance>)
                return appearance->asLineAppearance();
            break;
        case 6:
            if constexpr (std::is_same_v<Ap, RegionAppearance>)
                return appearance->asRegionAppearance();
            break;
        case 7:
            if constexpr (std::is_same_v<Ap, PolygonAppearance>)
                return appearance->asPolygonAppearance();
            break;
        case 8:
            if constexpr (std::is_same_v<Ap, PolylineAppearance>)
                return appearance->asPolylineAppearance();
            break;
        case 9:
            if constexpr (std::is_same_v<Ap, TextMarkupAppearance>)
                return appearance->asTextMarkupAppearance();
            break;
        case 10:
            if constexpr (std::is_same_v<Ap, InsertCaretAppearance>)
                return appearance->asInsertCaretAppearance();
            break;
        case 12:
            if constexpr (std::is_same_v<Ap, InkAppearance>)
                return appearance->asInkAppearance();
            break;
        default:
            break;
        }
        return nullptr;
    }
}

// Writes the border settings for one row of the border style picker. It neither locks nor redraws,
// so the caller holds the write lock and calls refresh afterwards. Without a usable border nothing
// changes.
template <class A, class Ap>
void PropertiesPanel::applyBorderStyle(const std::shared_ptr<A>& annotation, int index)
{
    const auto appearance = typedAppearance<Ap>(annotation ? annotation->appearance() : nullptr);
    const auto border = appearance ? appearance->border() : nullptr;
    if (!border || border->isNull())
        return;
    // Reset first, so that leaving the cloud for another style clears its effect; the cloud branch
    // below sets it to 0 again. addBorderStyleWidget reads effect 0 back as the cloud.
    border->setEffectKind(1);
    // Solid and cloud both get style 3, and the effect kind alone tells them apart; the dashes get
    // style 1.
    border->setStyle(index == BorderStyleComboBox::Solid || index == BorderStyleComboBox::Cloud ? 3 : 1);
    // Row 0 is solid, so the dash rows are one ahead of the pattern list: Dash1, row 1, takes
    // pattern 0, and Dash6, row 6, takes pattern 5. The list needs at least six entries.
    if (index >= BorderStyleComboBox::Dash1 && index <= BorderStyleComboBox::Dash6)
        border->setDashes(dashPatterns().at(index - 1));
    else if (index == BorderStyleComboBox::Cloud)
        border->setEffectKind(0);
}

// Builds a slider and a percent field that edit the same opacity. Both end in commitOpacity, which
// makes the command and then brings the two controls into line with each other.
template <class A, class Ap>
void PropertiesPanel::addOpacityWidget(QWidget* section, QGridLayout* layout, int row)
{
    const std::shared_ptr<PageAnnotation> annotation = m_annotation;
    const auto typed = propertyrows::typedAnnotation<A>(annotation);
    auto* label = new QLabel(tr("透明度"), section);
    auto* slider = new Slider(Qt::Horizontal, section);
    slider->setRange(0, 100);
    slider->setSingleStep(1);
    auto* edit = new PercentLineEdit(section, 20);
    // "100" and the "%" beside it fit; the slider takes the rest of the row.
    const int editWidth = qMax(50, edit->fontMetrics().horizontalAdvance(QStringLiteral("100")) + 20 + 14);
    edit->setFixedSize(editWidth, 32);
    // The two widths add up to 122 until the field needs more than 82; from there the slider stays
    // at 40. A field of 58 leaves 64 for the slider.
    slider->setFixedWidth(qMax(40, 122 - editWidth));
    layout->addWidget(label, row, 0);
    layout->addWidget(slider, row, 1, Qt::AlignRight);
    layout->addWidget(edit, row, 2, Qt::AlignRight);

    int percent = 0;
    {
        propertyrows::ReadLock locker(annotation);
        // The stored opacity runs from 0 to 1 and the controls from 0 to 100, so 0.5 shows as 50.
        // Without a matching appearance the row shows 0.
        if (const auto appearance = typedAppearance<Ap>(typed->appearance()))
            percent = int(appearance->opacity() * 100);
    }
    // Both controls are filled before any signal is connected, so showing the stored opacity
    // commits nothing.
    slider->setValue(percent);
    edit->setText(QString::number(percent));
    m_pressedOpacity = slider->value();

    // Remembers where a drag begins. The commands made during the drag undo to this value rather
    // than to the step before: pressed at 80 and moved through 60 to 40, both commands carry 80 as
    // their undo value.
    connect(slider, &QAbstractSlider::sliderPressed, this, [this, slider] { m_pressedOpacity = slider->value(); });
    connect(slider, &QAbstractSlider::valueChanged, this, [=](int value) {
        commitOpacity<A, Ap>(annotation, typed, slider, edit, value);
    });
    // Commits while the user types. Typing 50 into an empty field commits 5 and then 50; an empty
    // field is no number and commits nothing. Values are held to 0 to 100, so 150 counts as 100.
    connect(edit, &QLineEdit::textChanged, this, [=](const QString& text) {
        bool ok = false;
        const int value = text.toInt(&ok, 10);
        if (ok)
            commitOpacity<A, Ap>(annotation, typed, slider, edit, qBound(0, value, 100));
    });
    // Enter goes through the same path; if the typed value is already stored, commitOpacity finds
    // no difference and returns.
    connect(edit, &QLineEdit::returnPressed, this, [=] {
        const QString text = edit->text();
        if (text.isEmpty())
            return;
        bool ok = false;
        const int value = text.toInt(&ok, 10);
        if (ok)
            commitOpacity<A, Ap>(annotation, typed, slider, edit, qBound(0, value, 100));
    });
}

// Turns a percentage into an undoable opacity change, then updates both controls. It returns early
// when there is no matching appearance or when the value is already stored, so no empty step is
// added to the history.
template <class A, class Ap>
void PropertiesPanel::commitOpacity(const std::shared_ptr<PageAnnotation>& annotation, const std::shared_ptr<A>& typed,
                                    QSlider* slider, QLineEdit* edit, int percent)
{
    float opacity = 0;
    {
        // Covers just the read; the lock must be free again before the command, whose steps lock
        // for writing, is pushed.
        propertyrows::ReadLock locker(annotation);
        const auto appearance = typedAppearance<Ap>(typed->appearance());
        if (!appearance)
            return;
        opacity = appearance->opacity();
    }
    if (float(percent) == opacity * 100.0f)
        return;
    auto apply = [annotation, typed](int value) {
        return [annotation, typed, value] {
            propertyrows::WriteLock locker(annotation);
            // Fetched again on each run instead of being captured. Opacity does not change the
            // shape, so the stream is redrawn without refitting the rectangle.
            if (const auto appearance = typed->appearance()) {
                appearance->setOpacity(value / 100.0f);
                appearance->updateAppearanceStream();
            }
        };
    };
    auto* command = new ModifyAnnotationCommand(m_document, apply(percent), apply(m_pressedOpacity), annotation,
                                                nullptr, false);
    // If the change is not accepted, the controls are left as they are.
    if (!pushChange(command))
        return;
    // The controls follow the committed value without committing it again.
    const QSignalBlocker sliderBlocker(slider);
    const QSignalBlocker editBlocker(edit);
    slider->setValue(percent);
    // Setting the text moves the cursor to the end, so it is rewritten just where it differs: a
    // typed 150 becomes "100" and 07 becomes "7", while a plain 50 is left alone.
    if (edit->text() != QString::number(percent))
        edit->setText(QString::number(percent));
}

// A row for one color of the appearance, with getter and setter choosing which. Both are called
// with the annotation's lock held and a non-null appearance, so they need neither lock nor check
// for it.
template <class A, class Ap>
void PropertiesPanel::addColorWidget(QWidget* section, QGridLayout* layout, int row, std::function<QColor(Ap*)> getter,
                                     std::function<void(Ap*, const QColor&)> setter, const QString& caption,
                                     bool transparentEnabled)
{
    const std::shared_ptr<PageAnnotation> annotation = m_annotation;
    const auto typed = propertyrows::typedAnnotation<A>(annotation);
    auto* label = new QLabel(caption, section);
    auto* combo = new ColorComboBox(this);
    combo->setTransparentEnabled(transparentEnabled);
    propertyrows::placeControl(layout, label, combo, row);
    {
        propertyrows::ReadLock locker(annotation);
        if (const auto appearance = typedAppearance<Ap>(typed->appearance()))
            combo->setCurrentColor(getter(appearance.get()));
    }
    DocumentDetail* document = m_document;
    // Given two colors, returns a function that builds the command when called, so both handlers
    // below share one recipe. It captures what it needs by value and does not touch the panel.
    auto factory = [document, annotation, typed, setter](const QColor& newColor, const QColor& oldColor) {
        return [=]() -> QUndoCommand* {
            auto apply = [annotation, typed, setter](const QColor& color) {
                return [annotation, typed, setter, color] {
                    propertyrows::WriteLock locker(annotation);
                    const auto appearance = typedAppearance<Ap>(typed->appearance());
                    if (!appearance)
                        return;
                    setter(appearance.get(), color);
                    propertyrows::refresh(appearance.get());
                };
            };
            return propertyrows::selectingCommand(document, annotation, apply(newColor), apply(oldColor));
        };
    };
    // A pick of "透明色" reports itself twice (transparentColorSelected, then colorChanged):
    // the first makes the command, the second is the same change.
    connect(combo, &ColorComboBox::colorChanged, this, [=](const QColor& lastColor, const QColor& currentColor) {
        if (transparentEnabled && currentColor.alpha() == 0)
            return;
        buildOnWorker(factory(currentColor, lastColor), annotation, false);
    });
    // Picking transparent when the color is already transparent makes no command. An invalid last
    // color, as from a getter with no border to read, does not count as transparent, so the pick
    // goes through.
    connect(combo, &ColorComboBox::transparentColorSelected, this, [=](const QColor& lastColor) {
        if (lastColor.isValid() && lastColor.alpha() == 0)
            return;
        buildOnWorker(factory(QColor(Qt::transparent), lastColor), annotation, false);
    });
}

// A row for a line width from 0.1 to 12. The setter decides what else follows from the width: the
// text box's setter also changes the rectangle, which is why the step calls refresh after it.
template <class A, class Ap>
void PropertiesPanel::addThicknessWidget(QWidget* section, QGridLayout* layout, int row,
                                         std::function<float(Ap*)> getter, std::function<void(Ap*, float)> setter)
{
    const std::shared_ptr<PageAnnotation> annotation = m_annotation;
    const auto typed = propertyrows::typedAnnotation<A>(annotation);
    auto* label = new QLabel(tr("厚度"), section);
    auto* spin = new QDoubleSpinBox(this);
    spin->setRange(double(0.1f), 12);
    spin->setSingleStep(1.0);
    spin->setDecimals(1);
    float width = 0;
    {
        propertyrows::ReadLock locker(annotation);
        if (const auto appearance = typedAppearance<Ap>(typed->appearance()))
            width = getter(appearance.get());
    }
    // Shown before the signal is connected, so it makes no command. A value outside the range is
    // moved to the nearest limit.
    spin->setValue(width);
    spin->setProperty("lastValue", QVariant(width));
    propertyrows::placeControl(layout, label, spin, row);
    DocumentDetail* document = m_document;
    connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [=](double value) {
        const double oldWidth = spin->property("lastValue").toDouble();
        auto apply = [annotation, typed, setter](double w) {
            return [annotation, typed, setter, w] {
                propertyrows::WriteLock locker(annotation);
                const auto appearance = typedAppearance<Ap>(typed->appearance());
                if (!appearance)
                    return;
                setter(appearance.get(), float(w));
                propertyrows::refresh(appearance.get());
            };
        };
        buildOnWorker(
            [=]() { return propertyrows::selectingCommand(document, annotation, apply(value), apply(oldWidth)); },
            annotation, true);
    });
}

// Finds the picker row that fits the present border, then makes a command for each row picked.
// Undo and redo both go through applyBorderStyle, with the old and the new row number.
template <class A, class Ap>
void PropertiesPanel::addBorderStyleWidget(QWidget* section, QGridLayout* layout, int row, bool withCloud)
{
    const std::shared_ptr<PageAnnotation> annotation = m_annotation;
    const auto typed = propertyrows::typedAnnotation<A>(annotation);
    auto* label = new QLabel(tr("样式"), section);
    auto* combo = new BorderStyleComboBox(withCloud, this);
    int index = BorderStyleComboBox::Solid;
    {
        propertyrows::ReadLock locker(annotation);
        const auto appearance = typedAppearance<Ap>(typed->appearance());
        const auto border = appearance ? appearance->border() : nullptr;
        if (border && !border->isNull()) {
            // The effect is tested before the style, because applyBorderStyle gives the cloud the
            // same style as a solid line. No border, or a style other than 1, shows as solid.
            if (border->effectKind() == 0)
                index = BorderStyleComboBox::Cloud;
            else if (border->style() == 1)
                index = typeIndex(border->dashes());
        }
    }
    // The signal carries just the new row, so the previous one is remembered here. It is shared
    // because a lambda's own copies are const: picking Dash2 and then Dash4 on a solid border
    // gives undo rows 0 and 2.
    auto last = std::make_shared<int>(index);
    combo->setCurrentIndex(index);
    propertyrows::placeControl(layout, label, combo, row);
    DocumentDetail* document = m_document;
    connect(combo, &PixmapComboBox::indexSelected, this, [=](int newIndex) {
        // Copied out of *last, so the undo value stays fixed when *last moves on below.
        const int oldIndex = *last;
        auto apply = [annotation, typed](int value) {
            return [annotation, typed, value] {
                propertyrows::WriteLock locker(annotation);
                applyBorderStyle<A, Ap>(typed, value);
                const auto appearance = typed->appearance();
                propertyrows::refresh(appearance.get());
            };
        };
        buildOnWorker(
            [=]() { return propertyrows::selectingCommand(document, annotation, apply(newIndex), apply(oldIndex)); },
            annotation, true);
        *last = newIndex;
    });
}

// A row for one end of a line. The picker's row number is the line-ending code itself, so it needs
// no translation on reading or writing.
template <class A, class Ap>
void PropertiesPanel::addLineEndPointStyleWidget(QWidget* section, QGridLayout* layout, int row,
                                                 LineEndPointRole role)
{
    const std::shared_ptr<PageAnnotation> annotation = m_annotation;
    const auto typed = propertyrows::typedAnnotation<A>(annotation);
    auto* label = new QLabel(role == LineEndFinish ? tr("终点") : tr("开始"), section);
    auto* combo = new LineEndPointStyleComboBox(role, this);
    // Also the row shown when there is no matching appearance.
    int code = LineEndPointStyle::None;
    {
        propertyrows::ReadLock locker(annotation);
        if (const auto appearance = typedAppearance<Ap>(typed->appearance())) {
            // The pair holds the start in first and the end in second.
            const QPair<int, int> endings = appearance->lineEndings();
            code = role == LineEndFinish ? endings.second : endings.first;
        }
    }
    auto last = std::make_shared<int>(code);
    combo->setCurrentIndex(code);
    propertyrows::placeControl(layout, label, combo, row);
    DocumentDetail* document = m_document;
    connect(combo, &PixmapComboBox::indexSelected, this, [=](int newCode) {
        const int oldCode = *last;
        auto apply = [annotation, typed, role](int value) {
            return [annotation, typed, role, value] {
                propertyrows::WriteLock locker(annotation);
                const auto appearance = typedAppearance<Ap>(typed->appearance());
                if (!appearance)
                    return;
                // The pair is read again when the step runs and just this end is replaced, so a
                // change made to the other end in the meantime is kept.
                QPair<int, int> endings = appearance->lineEndings();
                if (role == LineEndFinish)
                    endings.second = value;
                else
                    endings.first = value;
                appearance->setLineEndings(endings);
                propertyrows::refresh(appearance.get());
            };
        };
        buildOnWorker(
            [=]() { return propertyrows::selectingCommand(document, annotation, apply(newCode), apply(oldCode)); },
            annotation, true);
        *last = newCode;
    });
}

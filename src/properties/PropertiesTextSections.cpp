// The sections of text boxes and typewriter text: the text box's frame and background, and the
// font rows that both share, which act on the typed text annotation.
#include "properties/PropertyRows.h"

#include "document/PdfConversions.h"

#include <QFont>

// Hands buildOnWorker a factory for one undoable font change; the family, style and size rows
// share it. Redo and undo are the same step with different values: apply(newValue) and
// apply(oldValue) each return a closure that writes its value through setter and then refreshes
// the appearance. For a size going from 12 to 14, redo writes 14 and undo writes 12. The closures
// hold shared pointers, so the objects they change stay alive as long as the command does.
// appearance may be null; refresh then does nothing.
template <class A, class Ap, class T>
void PropertiesPanel::buildFontCommand(const std::shared_ptr<PageAnnotation>& annotation,
                                       const std::shared_ptr<A>& typed, const std::shared_ptr<Ap>& appearance,
                                       std::function<void(A*, T)> setter, T newValue, T oldValue)
{
    auto apply = [annotation, typed, appearance, setter](T value) {
        return [annotation, typed, appearance, setter, value] {
            // The lock is taken when the step runs, not when the command is built. It covers both
            // the setter and the redraw, so a reader that takes the lock cannot see the new font
            // beside the old drawing.
            propertyrows::WriteLock locker(annotation);
            setter(typed.get(), value);
            propertyrows::refresh(appearance.get());
        };
    };
    // A local copy lets the factory capture the document pointer itself; naming m_document inside
    // it would capture this, and so tie the factory to the panel.
    DocumentDetail* document = m_document;
    buildOnWorker([=]() { return propertyrows::selectingCommand(document, annotation, apply(newValue), apply(oldValue)); },
                  annotation, true);
}

// Shows the current font family and turns each new one into a command through buildFontCommand.
// The typed annotation and its appearance are fetched once here and kept by the handler. The style
// and size rows follow the same plan.
template <class A, class Ap>
void PropertiesPanel::addFontFamilyWidget(QWidget* section, QGridLayout* layout, int row)
{
    const std::shared_ptr<PageAnnotation> annotation = m_annotation;
    const auto typed = propertyrows::typedAnnotation<A>(annotation);
    std::shared_ptr<Ap> appearance;
    QString family;
    {
        propertyrows::ReadLock locker(annotation);
        // The handler below reads the family without loading the font again, so it relies on this
        // call.
        typed->loadFont();
        appearance = typedAppearance<Ap>(typed->appearance());
        family = typed->fontFamily();
    }
    auto* label = new QLabel(tr("字体"), section);
    auto* combo = new FontFamilyComboBox(this);
    // Set before the signal is connected, so showing the present family makes no command.
    combo->setCurrentFont(QFont(family));
    propertyrows::placeControl(layout, label, combo, row);
    const std::function<void(A*, QString)> setter = [](A* text, QString value) { text->setFontFamily(value); };
    connect(combo, &QFontComboBox::currentFontChanged, this, [=](const QFont& font) {
        QString oldFamily;
        {
            // The old family is read at the moment of the pick, not when the row was built, so a
            // second pick undoes to the first one once that has been applied. The inner scope
            // gives the read lock back before buildFontCommand, whose steps take the write lock of
            // the same annotation.
            propertyrows::ReadLock locker(annotation);
            oldFamily = typed->fontFamily();
        }
        buildFontCommand<A, Ap, QString>(annotation, typed, appearance, setter, font.family(), oldFamily);
    });
}

// boldItalic() serves directly as the combo's index, and the picked index is written back
// unchanged. The item order of FontStyleComboBox is therefore part of the stored value: its last
// item, index 3, is stored as 3.
template <class A, class Ap>
void PropertiesPanel::addFontStyleWidget(QWidget* section, QGridLayout* layout, int row)
{
    const std::shared_ptr<PageAnnotation> annotation = m_annotation;
    const auto typed = propertyrows::typedAnnotation<A>(annotation);
    std::shared_ptr<Ap> appearance;
    int kind = 0;
    {
        propertyrows::ReadLock locker(annotation);
        typed->loadFont();
        appearance = typedAppearance<Ap>(typed->appearance());
        kind = typed->boldItalic();
    }
    auto* label = new QLabel(tr("风格"), section);
    auto* combo = new FontStyleComboBox(this);
    combo->setCurrentIndex(kind);
    propertyrows::placeControl(layout, label, combo, row);
    const std::function<void(A*, int)> setter = [](A* text, int value) { text->setBoldItalic(value); };
    connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [=](int index) {
        int oldKind = 0;
        {
            propertyrows::ReadLock locker(annotation);
            oldKind = typed->boldItalic();
        }
        buildFontCommand<A, Ap, int>(annotation, typed, appearance, setter, index, oldKind);
    });
}

// The size is matched to the presets by its text, not by comparing floats: 10.5 becomes "10.5" and
// selects row 7, while 13 finds no row and gives -1.
template <class A, class Ap>
void PropertiesPanel::addFontSizeWidget(QWidget* section, QGridLayout* layout, int row)
{
    const std::shared_ptr<PageAnnotation> annotation = m_annotation;
    const auto typed = propertyrows::typedAnnotation<A>(annotation);
    std::shared_ptr<Ap> appearance;
    float size = 0;
    {
        propertyrows::ReadLock locker(annotation);
        typed->loadFont();
        appearance = typedAppearance<Ap>(typed->appearance());
        size = typed->fontSize();
    }
    auto* label = new QLabel(tr("大小"), section);
    auto* combo = new FontSizeComboBox(this);
    // A size outside the presets shows blank rather than the first preset, so any pick is a change.
    combo->setCurrentIndex(combo->findText(FontSizeComboBox::sizeText(size)));
    propertyrows::placeControl(layout, label, combo, row);
    const std::function<void(A*, float)> setter = [](A* text, float value) { text->setFontSize(value); };
    // The signal carries the size itself and stays silent for index -1, so the handler needs
    // neither a row lookup nor a check for an empty selection.
    connect(combo, &FontSizeComboBox::currentSizeChanged, this, [=](float newSize) {
        float oldSize = 0;
        {
            propertyrows::ReadLock locker(annotation);
            oldSize = typed->fontSize();
        }
        buildFontCommand<A, Ap, float>(annotation, typed, appearance, setter, newSize, oldSize);
    });
}

// Makes its own command instead of using buildFontCommand: a color does not change the extent of
// the text, so the step redraws the stream without refitting the rectangle. It also fetches the
// appearance each time it runs.
template <class A, class Ap>
void PropertiesPanel::addFontColorWidget(QWidget* section, QGridLayout* layout, int row)
{
    const std::shared_ptr<PageAnnotation> annotation = m_annotation;
    const auto typed = propertyrows::typedAnnotation<A>(annotation);
    auto* label = new QLabel(tr("颜色"), section);
    auto* combo = new ColorComboBox(this);
    combo->setTransparentEnabled(false);
    propertyrows::placeControl(layout, label, combo, row);
    {
        propertyrows::ReadLock locker(annotation);
        typed->loadFont();
        combo->setCurrentColor(toQColor(typed->fontColor()));
    }
    DocumentDetail* document = m_document;
    // The combo reports both the last and the current color, so undo needs no fresh read of the
    // annotation here, unlike in the other font rows.
    connect(combo, &ColorComboBox::colorChanged, this, [=](const QColor& lastColor, const QColor& currentColor) {
        auto apply = [annotation, typed](const QColor& color) {
            return [annotation, typed, color] {
                propertyrows::WriteLock locker(annotation);
                typed->setFontColor(toPdfColor(color));
                // Without an appearance the color is still stored on the annotation; just the
                // redraw is left out.
                if (const auto appearance = typed->appearance())
                    appearance->updateAppearanceStream();
            };
        };
        buildOnWorker(
            [=]() { return propertyrows::selectingCommand(document, annotation, apply(currentColor), apply(lastColor)); },
            annotation, false);
    });
}

// The lambdas below touch the appearance and nothing else. The row templates call them with the
// annotation's lock already held and add the redraw and the command, so a lambda must not take the
// lock itself. A missing or null border is left alone by the setters and reads as width 0 or an
// invalid color.
QWidget* PropertiesPanel::createTextBoxApWidget()
{
    auto* section = new QWidget(this);
    QGridLayout* layout = createGridLayout(section);
    using A = TextBoxAnnotation;
    using Ap = TextBoxAppearance;
    addBorderStyleWidget<A, Ap>(section, layout, 0, false);
    // The frame grows inwards: the bottom edge moves by twice the change of the width.
    addThicknessWidget<A, Ap>(
        section, layout, 1,
        [](Ap* ap) {
            // Width 0, for no border, lies below the spin box's range and is shown as its minimum,
            // 0.1.
            const auto border = ap->border();
            return border && !border->isNull() ? border->width() : 0.0f;
        },
        [](Ap* ap, float width) {
            const auto border = ap->border();
            if (!border || border->isNull())
                return;
            // The height is worked out from the border's old width, so this has to come before
            // setWidth; afterwards the difference would be 0. Going from 1 to 3 changes the height
            // by 2 * (1 - 3) = -4, and going back from 3 to 1 adds the 4 again.
            QRectF rect = ap->boundingRect();
            rect.setHeight(rect.height() + 2 * (border->width() - width));
            ap->setBoundingRect(rect);
            border->setWidth(width);
        });
    addColorWidget<A, Ap>(
        section, layout, 2, [](Ap* ap) { return ap->fillColor(); },
        [](Ap* ap, const QColor& color) { ap->setFillColor(color); }, tr("填充颜色"), true);
    addColorWidget<A, Ap>(
        section, layout, 3,
        [](Ap* ap) {
            const auto border = ap->border();
            return border && !border->isNull() ? border->color() : QColor();
        },
        [](Ap* ap, const QColor& color) {
            const auto border = ap->border();
            if (border && !border->isNull())
                border->setColor(color);
        },
        tr("颜色"), false);
    addOpacityWidget<A, Ap>(section, layout, 4);
    return section;
}

QWidget* PropertiesPanel::createTypeWriterWidget()
{
    auto* section = new QWidget(this);
    QGridLayout* layout = createGridLayout(section);
    addFontFamilyWidget<TypeWriterAnnotation, TypeWriterAppearance>(section, layout, 0);
    addFontColorWidget<TypeWriterAnnotation, TypeWriterAppearance>(section, layout, 1);
    addFontStyleWidget<TypeWriterAnnotation, TypeWriterAppearance>(section, layout, 2);
    addFontSizeWidget<TypeWriterAnnotation, TypeWriterAppearance>(section, layout, 3);
    return section;
}

// The same four rows in the same order as for typewriter text, with the text box types. The frame
// and fill rows are built separately by createTextBoxApWidget.
QWidget* PropertiesPanel::createTextBoxWidget()
{
    auto* section = new QWidget(this);
    QGridLayout* layout = createGridLayout(section);
    addFontFamilyWidget<TextBoxAnnotation, TextBoxAppearance>(section, layout, 0);
    addFontColorWidget<TextBoxAnnotation, TextBoxAppearance>(section, layout, 1);
    addFontStyleWidget<TextBoxAnnotation, TextBoxAppearance>(section, layout, 2);
    addFontSizeWidget<TextBoxAnnotation, TextBoxAppearance>(section, layout, 3);
    return section;
}

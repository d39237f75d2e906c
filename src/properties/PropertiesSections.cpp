// The appearance sections of the properties panel, one per family of annotation types, and
// the order in which each type's sections follow its information.
#include "properties/PropertyRows.h"

#include "annotation/StampAnnotation.h"

#include <QGridLayout>

using namespace AnnotationTypeCodes;

namespace {

// A border can be missing in two ways, a null pointer or an object that reports isNull; both read
// as width 0.
float borderWidth(const std::shared_ptr<AnnotationBorder>& border)
{
    return border && !border->isNull() ? border->width() : 0.0f;
}

template <class Ap>
std::function<float(Ap*)> widthGetter()
{
    return [](Ap* appearance) { return borderWidth(appearance->border()); };
}

// An appearance without a border is left as it is: no border is created, so the new width is
// dropped. The width is written through the object border() returns, without handing it back to
// the appearance.
template <class Ap>
std::function<void(Ap*, float)> widthSetter()
{
    return [](Ap* appearance, float width) {
        const auto border = appearance->border();
        if (border && !border->isNull())
            border->setWidth(width);
    };
}

// Without a border the result is an invalid QColor, which a caller can tell from black with
// isValid.
template <class Ap>
std::function<QColor(Ap*)> strokeGetter()
{
    return [](Ap* appearance) {
        const auto border = appearance->border();
        return border && !border->isNull() ? border->color() : QColor();
    };
}

// Like the width setter, it changes an existing border and does nothing when there is none.
template <class Ap>
std::function<void(Ap*, const QColor&)> strokeSetter()
{
    return [](Ap* appearance, const QColor& color) {
        const auto border = appearance->border();
        if (border && !border->isNull())
            border->setColor(color);
    };
}

// The fill accessors are instantiated only for outlines with a fill, so an appearance class used
// without one need not have fillColor or setFillColor.
template <class Ap>
std::function<QColor(Ap*)> fillGetter()
{
    return [](Ap* appearance) { return appearance->fillColor(); };
}

template <class Ap>
std::function<void(Ap*, const QColor&)> fillSetter()
{
    return [](Ap* appearance, const QColor& color) { appearance->setFillColor(color); };
}

} // namespace

// Has to agree with appendTypeSections: a type accepted here but without a branch there would show
// its type and information and nothing after them. The range test takes in each code from
// Highlight to Cloud, so a new code placed between them counts as having sections at once.
bool PropertiesPanel::hasTypeSections(int type)
{
    return type == TypeWriter || type == TextBox || (type >= Highlight && type <= Cloud) || type == Stamp || type == Ink;
}

// Appends what follows the information, top to bottom. Typewriter text has font rows but no
// appearance section and no default button; a text box has all three; the other types share the
// common ending below.
void PropertiesPanel::appendTypeSections(int type)
{
    if (type == TypeWriter) {
        appendSection(createTitleWidget(tr("字体")), 40);
        appendSection(createTypeWriterWidget(), 168);
        appendSection(createSpacerWidget(), 14);
        appendSection(createDateWidget(), 112);
        return;
    }
    if (type == TextBox) {
        appendSection(createTitleWidget(tr("外观")), 40);
        appendSection(createTextBoxApWidget(), 208);
        appendSection(createUseAsDefaultWidget(), 36);
        appendSection(createSpacerWidget(), 14);
        appendSection(createTitleWidget(tr("字体")), 40);
        appendSection(createTextBoxWidget(), 168);
        appendSection(createSpacerWidget(), 14);
        appendSection(createSpacerWidget(), 14);
        appendSection(createDateWidget(), 112);
        return;
    }
    QWidget* appearance = nullptr;
    // The heights follow the row count, 40 for each row plus 8: two rows give 88, five give 208,
    // and the seven of a line give 288. A row added to one of these sections needs 40 more here,
    // or the section is squeezed.
    int height = 0;
    if (type >= Highlight && type <= AreaHighlight) {
        appearance = createTextMarkupApWidget();
        height = 88;
    } else if (type == InsertCaret) {
        appearance = createCaretApWidget();
        height = 88;
    } else if (type == Rectangle || type == Oval) {
        appearance = createRegionApWidget();
        height = 208;
    } else if (type == Arrow || type == Line) {
        appearance = createLineApWidget();
        height = 288;
    } else if (type == Polygon || type == Cloud) {
        appearance = createPolygonApWidget();
        height = 208;
    } else if (type == PolyLine) {
        appearance = createPolylineApWidget();
        height = 248;
    } else if (type == Stamp) {
        appearance = createStampApWidget();
        height = 48;
    } else if (type == Ink) {
        appearance = createInkApWidget();
        height = 128;
    }
    // A type without a branch gets no title, button or dates either, so no heading stands above an
    // empty space.
    if (!appearance)
        return;
    // The appearance widget already exists at this point, but its place in the list is set by the
    // append calls, so the title still comes first.
    appendSection(createTitleWidget(tr("外观")), 40);
    appendSection(appearance, height);
    appendSection(createUseAsDefaultWidget(), 36);
    appendSection(createSpacerWidget(), 14);
    appendSection(createDateWidget(), 112);
}

// Places the rows one below the other from the given row. Starting at 2 with a fill, they are
// style 2, thickness 3, fill 4, colour 5 and opacity 6; without a fill, colour moves up to 4 and
// opacity to 5. Callers that put rows above must pass the first free number.
template <class A, class Ap, bool WithFill>
void PropertiesPanel::addOutlineRows(QWidget* section, QGridLayout* layout, int row, bool withCloud)
{
    addBorderStyleWidget<A, Ap>(section, layout, row++, withCloud);
    addThicknessWidget<A, Ap>(section, layout, row++, widthGetter<Ap>(), widthSetter<Ap>());
    // Decided at compile time, so the fill accessors are never built for a class without a fill.
    // The last argument offers transparency for the fill, while the outline colour below has none.
    if constexpr (WithFill)
        addColorWidget<A, Ap>(section, layout, row++, fillGetter<Ap>(), fillSetter<Ap>(), tr("填充颜色"), true);
    addColorWidget<A, Ap>(section, layout, row++, strokeGetter<Ap>(), strokeSetter<Ap>(), tr("颜色"), false);
    addOpacityWidget<A, Ap>(section, layout, row);
}

// The five kinds share one appearance class and one pair of colour accessors; the branches differ
// in the annotation class the row templates are built for. m_annotation must be set, as it is read
// without a check.
QWidget* PropertiesPanel::createTextMarkupApWidget()
{
    auto* section = new QWidget(this);
    QGridLayout* layout = createGridLayout(section);
    const std::function<QColor(TextMarkupAppearance*)> getter = [](TextMarkupAppearance* ap) { return ap->color(); };
    const std::function<void(TextMarkupAppearance*, const QColor&)> setter =
        [](TextMarkupAppearance* ap, const QColor& color) { ap->setColor(color); };
    switch (m_annotation->type()) {
    case Underline:
        addColorWidget<UnderlineAnnotation, TextMarkupAppearance>(section, layout, 0, getter, setter, tr("颜色"), false);
        addOpacityWidget<UnderlineAnnotation, TextMarkupAppearance>(section, layout, 1);
        break;
    case Strikeout:
        addColorWidget<StrikeoutAnnotation, TextMarkupAppearance>(section, layout, 0, getter, setter, tr("颜色"), false);
        addOpacityWidget<StrikeoutAnnotation, TextMarkupAppearance>(section, layout, 1);
        break;
    case SquigglyUnderline:
        addColorWidget<SquigglyAnnotation, TextMarkupAppearance>(section, layout, 0, getter, setter, tr("颜色"), false);
        addOpacityWidget<SquigglyAnnotation, TextMarkupAppearance>(section, layout, 1);
        break;
    case AreaHighlight:
        addColorWidget<AreaHighlightAnnotation, TextMarkupAppearance>(section, layout, 0, getter, setter, tr("颜色"),
                                                                      false);
        addOpacityWidget<AreaHighlightAnnotation, TextMarkupAppearance>(section, layout, 1);
        break;
    // Highlight lands here, along with any code in the caller's range that has no case of its own.
    default:
        addColorWidget<HighlightAnnotation, TextMarkupAppearance>(section, layout, 0, getter, setter, tr("颜色"), false);
        addOpacityWidget<HighlightAnnotation, TextMarkupAppearance>(section, layout, 1);
        break;
    }
    return section;
}

// Two rows, colour and opacity, for the height of 88 that appendTypeSections gives it.
QWidget* PropertiesPanel::createCaretApWidget()
{
    auto* section = new QWidget(this);
    QGridLayout* layout = createGridLayout(section);
    using A = InsertCaretAnnotation;
    using Ap = InsertCaretAppearance;
    addColorWidget<A, Ap>(
        section, layout, 0, [](Ap* ap) { return ap->color(); },
        [](Ap* ap, const QColor& color) { ap->setColor(color); }, tr("颜色"), false);
    addOpacityWidget<A, Ap>(section, layout, 1);
    return section;
}

// Rectangle and oval share the appearance class and the five outline rows, but only the rectangle
// is offered the cloud style.
QWidget* PropertiesPanel::createRegionApWidget()
{
    auto* section = new QWidget(this);
    QGridLayout* layout = createGridLayout(section);
    using Ap = RegionAppearance;
    if (m_annotation->type() == Oval)
        addOutlineRows<OvalAnnotation, Ap, true>(section, layout, 0, false);
    else
        addOutlineRows<RectangleAnnotation, Ap, true>(section, layout, 0, true);
    return section;
}

// Serves both Arrow and Line. The two line ends take rows 0 and 1, so the outline starts at 2 and
// ends with opacity at 6, seven rows in all.
QWidget* PropertiesPanel::createLineApWidget()
{
    auto* section = new QWidget(this);
    QGridLayout* layout = createGridLayout(section);
    using A = LineAnnotation;
    using Ap = LineAppearance;
    addLineEndPointStyleWidget<A, Ap>(section, layout, 0, LineEndStart);
    addLineEndPointStyleWidget<A, Ap>(section, layout, 1, LineEndFinish);
    addOutlineRows<A, Ap, true>(section, layout, 2, false);
    return section;
}

// Serves both Polygon and Cloud, which is why the cloud style is among the border styles.
QWidget* PropertiesPanel::createPolygonApWidget()
{
    auto* section = new QWidget(this);
    QGridLayout* layout = createGridLayout(section);
    using A = PolygonAnnotation;
    using Ap = PolygonAppearance;
    addOutlineRows<A, Ap, true>(section, layout, 0, true);
    return section;
}

// Has both line ends like a line but no fill row, so it ends at row 5: six rows, and a height of
// 248 where a line needs 288.
QWidget* PropertiesPanel::createPolylineApWidget()
{
    auto* section = new QWidget(this);
    QGridLayout* layout = createGridLayout(section);
    using A = PolylineAnnotation;
    using Ap = PolylineAppearance;
    addLineEndPointStyleWidget<A, Ap>(section, layout, 0, LineEndStart);
    addLineEndPointStyleWidget<A, Ap>(section, layout, 1, LineEndFinish);
    addOutlineRows<A, Ap, false>(section, layout, 2, false);
    return section;
}

QWidget* PropertiesPanel::createStampApWidget()
{
    auto* section = new QWidget(this);
    QGridLayout* layout = createGridLayout(section);
    // Through the stamp's own appearance, which draws or fits the stamp at the new opacity.
    addOpacityWidget<StampAnnotation, IAnnotationAppearance>(section, layout, 0);
    return section;
}

// The numbering starts at 3, but grid rows without items take no height, so this counts as three
// rows: 3 * 40 + 8 = 128.
QWidget* PropertiesPanel::createInkApWidget()
{
    auto* section = new QWidget(this);
    QGridLayout* layout = createGridLayout(section);
    using A = InkAnnotation;
    using Ap = InkAppearance;
    addThicknessWidget<A, Ap>(
        section, layout, 3,
        [](Ap* ap) {
            const auto style = ap->borderStyle();
            return style ? style->width() : 0.0f;
        },
        [](Ap* ap, float width) {
            // Ink keeps its width in a border style, not in a border as the outlines do. The
            // changed style is handed back through setBorderStyle; without a style the width reads
            // as 0 and a new one is dropped.
            if (const auto style = ap->borderStyle()) {
                style->setWidth(width);
                ap->setBorderStyle(*style);
            }
        });
    addColorWidget<A, Ap>(
        section, layout, 4, [](Ap* ap) { return ap->color(); },
        [](Ap* ap, const QColor& color) { ap->setColor(color); }, tr("颜色"), false);
    addOpacityWidget<A, Ap>(section, layout, 5);
    return section;
}

/*
 * Edits one crop rectangle from two sides, the margin fields and the draggable preview, each of
 * which updates the other. initData reads the current page's boxes, turns them to the displayed
 * orientation, fills the fields and queues a render, whose picture reaches onPixmapCreate later.
 * Sizes and rectangles are held in points of the displayed page, measured from its top left
 * corner; cm() and pt() convert to and from the fields' centimetres. m_updating silences the
 * fields' signals while code corrects or rewrites them. apply() turns the preview's rectangle back
 * into page space and emits it with the chosen pages.
 */
#include "dialogs/CropBoxDialog.h"

#include "app/Units.h"
#include "dialogs/DialogButtons.h"
#include "dialogs/RectSelectWidget.h"
#include "document/DocumentDetail.h"
#include "document/DocumentRenderer.h"
#include "document/DocumentWorker.h"
#include "document/PdfConversions.h"
#include "document/RenderOptions.h"
#include "view/DisplayController.h"
#include "widgets/PageRangeWidget.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Whether a rotation exchanges the page's width and height.
bool isQuarterTurn(int rotation)
{
    // -90 is the same turn as 270, and -270 the same as 90; half turns leave width and height as
    // they are.
    return rotation == 90 || rotation == -90 || rotation == 270 || rotation == -270;
}

// Unit codes as convertUnit takes them; m_unit holds the one the fields use.
constexpr int kCentimetre = 1;
constexpr int kPoint = 3;

} // namespace

CropBoxDialog::CropBoxDialog(QWidget* parent) : HorizontalDialog(false, parent, QSize(550, 600), QSize(850, 600))
{
    // The connections use the fields, buttons and preview, so the widgets have to exist first.
    initWidget();
    initConnections();
}

CropBoxDialog::~CropBoxDialog() = default;

// The value passes through float, so going through pt() and back may differ from the start in the
// last digits.
double CropBoxDialog::cm(double points) const
{
    return convertUnit(kPoint, m_unit, float(points));
}

double CropBoxDialog::pt(double centimetres) const
{
    return convertUnit(m_unit, kPoint, float(centimetres));
}

void CropBoxDialog::initWidget()
{
    m_title = new QLabel(tr("设置裁剪框"), m_leftWidget);
    m_title->setFont(QFont(QStringLiteral("Tahoma"), 15, 75));
    m_subtitle = new QLabel(tr("裁剪边际"), m_leftWidget);
    QFont subtitleFont(QStringLiteral("Tahoma"));
    subtitleFont.setPixelSize(13);
    subtitleFont.setWeight(75);
    m_subtitle->setFont(subtitleFont);

    // Creates a label and its spin box, stores the box through the pointer and returns the row.
    // The row has no owner until addLayout below puts it into the left column.
    auto field = [this](const QString& text, QDoubleSpinBox** box) {
        auto* label = new QLabel(text, m_leftWidget);
        QFont font = label->font();
        font.setPointSize(9);
        label->setFont(font);
        *box = new QDoubleSpinBox(m_leftWidget);
        (*box)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        (*box)->setSuffix(QStringLiteral("(cm)"));
        (*box)->setFixedSize(147, 32);
        auto* row = new QHBoxLayout;
        row->addWidget(label);
        row->addWidget(*box);
        return row;
    };
    QHBoxLayout* topRow = field(tr("顶部"), &m_top);
    QHBoxLayout* bottomRow = field(tr("底部"), &m_bottom);
    QHBoxLayout* leftRow = field(tr("左边"), &m_left);
    QHBoxLayout* rightRow = field(tr("右边"), &m_right);
    m_pageRange = new PageRangeWidget(m_leftWidget);
    m_cancelButton = columnButton(QStringLiteral("DialogCancleBtn"), tr("取消"), m_leftWidget);
    m_applyButton = columnButton(QStringLiteral("DialogApplyBtn"), tr("应用"), m_leftWidget);

    m_leftLayout->setContentsMargins(30, 30, 30, 20);
    m_leftLayout->addWidget(m_title);
    m_leftLayout->addSpacing(20);
    m_leftLayout->addWidget(m_subtitle);
    m_leftLayout->addSpacing(20);
    m_leftLayout->addLayout(topRow);
    m_leftLayout->addLayout(bottomRow);
    m_leftLayout->addSpacing(20);
    m_leftLayout->addLayout(leftRow);
    m_leftLayout->addLayout(rightRow);
    m_leftLayout->addSpacing(30);
    m_leftLayout->addWidget(m_pageRange);
    m_leftLayout->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_applyButton);
    m_leftLayout->addLayout(buttons);

    m_caption = new QLabel(tr("调整裁切区域"), m_rightWidget);
    m_caption->setAlignment(Qt::AlignCenter);
    m_sizeLabel = new QLabel(m_rightWidget);
    m_sizeLabel->setAlignment(Qt::AlignCenter);
    m_preview = new RectSelectWidget(m_rightWidget);
    m_rightLayout->addSpacing(32);
    m_rightLayout->addWidget(m_caption);
    m_rightLayout->addWidget(m_preview, 1);
    m_rightLayout->addWidget(m_sizeLabel);
}

// The unit code, the unit text and the field suffixes have to agree. initData calls this before it
// converts anything.
void CropBoxDialog::initUnit()
{
    m_unit = kCentimetre;
    m_unitText = tr("cm");
    for (QDoubleSpinBox* box : {m_top, m_bottom, m_left, m_right})
        box->setSuffix(QStringLiteral("(cm)"));
}

void CropBoxDialog::initConnections()
{
    // Each field passes itself along, so that onMarginChanged knows which one has to give way when
    // too little of the page is left.
    for (QDoubleSpinBox* box : {m_top, m_bottom, m_left, m_right}) {
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                [this, box](double) { onMarginChanged(box); });
    }
    connect(m_preview, &RectSelectWidget::rectChange, this, &CropBoxDialog::onPreviewRectChanged);
    connect(m_cancelButton, &QToolButton::clicked, this, &QWidget::close);
    connect(m_applyButton, &QToolButton::clicked, this, &CropBoxDialog::apply);
}

void CropBoxDialog::initDataAndExec(DocumentDetail* document)
{
    if (!document)
        return;
    // exec() runs an event loop, in which the picture queued by initData is delivered while the
    // dialog is open.
    initData(document);
    exec();
}

// Without a controller or a page the method returns early, with the fields and the preview left as
// they were.
void CropBoxDialog::initData(DocumentDetail* document)
{
    if (!document)
        return;
    m_document = document;
    m_pageCount = document->pageCount();
    initUnit();
    DisplayController* controller = document->displayController();
    if (!controller)
        return;
    // The index is clamped to the existing pages; a document with no pages gives 0.
    const int index = qBound(0, controller->pageIndex(), qMax(0, m_pageCount - 1));
    m_pageRange->setPages({index}, m_pageCount);

    const IPDFDocPagePtr page = document->page(index);
    if (!page)
        return;
    m_rotation = page->GetRotation();
    const nsKestrum::PdfRectF media = page->GetMediaBox();
    m_pageWidth = media.right - media.left;
    m_pageHeight = media.top - media.bottom;
    // Page boxes keep their true origin; the dialog works relative to the media box.
    m_mediaOrigin = QPointF(qMin(media.left, media.right), qMin(media.bottom, media.top));
    // Moves the media box's corner to the origin: with a media box starting at x 10 and a crop box
    // at x 60, the crop starts at 50.
    const QRectF crop = toQRectF(page->GetCropBox()).normalized().translated(-m_mediaOrigin);
    // rotateRectInPage takes the unrotated page size, so width and height may be exchanged only
    // after this call.
    const QRectF box = rotateRectInPage(QSizeF(m_pageWidth, m_pageHeight), crop, m_rotation);
    if (isQuarterTurn(m_rotation))
        std::swap(m_pageWidth, m_pageHeight);
    const double W = m_pageWidth;
    const double H = m_pageHeight;

    // The displayed y runs downwards, so y itself is the top margin and the bottom one is the
    // rest: on a page 842 points high, y 50 and height 700 leave 92.
    m_top->setValue(cm(box.y()));
    m_bottom->setValue(cm(H - box.y() - box.height()));
    m_left->setValue(cm(box.x()));
    m_right->setValue(cm(W - box.x() - box.width()));
    // A single margin may take all but one centimetre: a page 21 cm wide allows up to 20. The sum
    // of two opposite margins is checked in onMarginChanged.
    const double minimum = cm(pt(1.0));
    m_top->setRange(0, cm(H) - minimum);
    m_bottom->setRange(0, cm(H) - minimum);
    m_left->setRange(0, cm(W) - minimum);
    m_right->setRange(0, cm(W) - minimum);
    // Fields that kept their value sent nothing: the preview and the size line follow them now.
    onMarginChanged(nullptr);

    // The render may finish after the dialog is gone, so the task holds it through a QPointer and
    // captures the other values by copy.
    QPointer<CropBoxDialog> self(this);
    const int rotation = m_rotation;
    const QSizeF size(W, H);
    const qint32 id = document->id();
    const auto option = BasicRenderOption::create(document);
    DocumentWorker::instance()->enqueueImageTask(id, index, 1, QRectF(), 1.0, [self, page, rotation, size, box, id, option]() {
        DocumentRenderer::RenderRequest request(page);
        request.rotation = rotation;
        request.flags = 7;
        request.bitmapFormat = 32;
        request.renderOption = option;
        const QImage image = DocumentRenderer::instance()->renderPageImage(request);
        // The document may have been closed during the render; its picture is then dropped.
        if (!DocumentWorker::instance()->hasDocumentQueue(id))
            return;
        // Pixmaps and widgets belong to the GUI thread, so the picture is handed over by a queued
        // call. The pointer is tested again there, since time passes before the call runs.
        QMetaObject::invokeMethod(
            self.data(), [self, size, box, image]() {
                if (self)
                    self->onPixmapCreate(size, box, image);
            },
            Qt::QueuedConnection);
    });
}

// The size argument is not used: the page size comes from the members, which initData set before
// queueing the render. rect is the crop box as loaded at that time.
void CropBoxDialog::onPixmapCreate(QSizeF, QRectF rect, QImage image)
{
    m_preview->setPixmap(QPixmap::fromImage(image), QSizeF(m_pageWidth, m_pageHeight));
    m_preview->setSelectRect(rect);
    setSizeLine(rect.width(), rect.height());
}

// Takes points and shows them in the current unit with two decimals.
void CropBoxDialog::setSizeLine(double width, double height)
{
    m_sizeLabel->setText(tr("裁剪后的页面大小： %1 × %2 %3")
                             .arg(cm(width), 0, 'f', 2)
                             .arg(cm(height), 0, 'f', 2)
                             .arg(m_unitText));
}

// Recomputes the kept area from the four margins and passes it to the size line and the preview. A
// null argument means that no single field was edited; then no field is corrected.
void CropBoxDialog::onMarginChanged(QDoubleSpinBox* changed)
{
    if (m_updating)
        return;
    const double W = m_pageWidth;
    const double H = m_pageHeight;
    double keptWidth = W - pt(m_left->value() + m_right->value());
    double keptHeight = H - pt(m_top->value() + m_bottom->value());
    // At least one centimetre stays: the changed field gives way.
    if (cm(keptWidth) < 1) {
        // The flag keeps the setValue below from entering this method again. On a page 21 cm wide
        // with left at 15, entering 8 for right would keep -2 cm, so right becomes 20 - 15 = 5.
        m_updating = true;
        keptWidth = pt(1);
        if (changed == m_right)
            m_right->setValue(cm(W - keptWidth) - m_left->value());
        else if (changed == m_left)
            m_left->setValue(cm(W - keptWidth) - m_right->value());
        m_updating = false;
    }
    // The same rule for the height, with top and bottom as the pair.
    if (cm(keptHeight) < 1) {
        m_updating = true;
        keptHeight = pt(1);
        if (changed == m_bottom)
            m_bottom->setValue(cm(H - keptHeight) - m_top->value());
        else if (changed == m_top)
            m_top->setValue(cm(H - keptHeight) - m_bottom->value());
        m_updating = false;
    }
    // The kept sizes already include the correction, so the size line never shows less than a
    // centimetre.
    setSizeLine(keptWidth, keptHeight);
    m_preview->setSelectRect(QRectF(pt(m_left->value()), pt(m_top->value()), keptWidth, keptHeight));
}

// Writes a dragged rectangle into the fields. Without the flag, each setValue would recompute the
// area from a mix of new and old margins.
void CropBoxDialog::onPreviewRectChanged(const QRectF& rect)
{
    m_updating = true;
    m_top->setValue(cm(rect.y()));
    m_bottom->setValue(cm(m_pageHeight - rect.y() - rect.height()));
    m_left->setValue(cm(rect.x()));
    m_right->setValue(cm(m_pageWidth - rect.x() - rect.width()));
    setSizeLine(rect.width(), rect.height());
    m_updating = false;
    // Feeds the fields' values back to the preview. The fields round to two decimals, so the
    // selection follows to hundredths of a centimetre.
    onMarginChanged(nullptr);
}

void CropBoxDialog::apply()
{
    // An invalid page range keeps the dialog open, so it can be corrected.
    if (!m_pageRange->isValid())
        return;
    if (m_document) {
        // Only pages the document has.
        QList<int> pages;
        // Repeated pages are taken once, in the order given: 0, 2, 2, 9 in a document of five
        // pages becomes 0, 2.
        for (int index : m_pageRange->pageList()) {
            if (index >= 0 && index < m_pageCount && !pages.contains(index))
                pages << index;
        }
        // Undoes the steps of initData in reverse order: first the rotation, from the displayed
        // size, then the shift by the media box's corner.
        const QRectF rect = rotateRectInPageF(QSizeF(m_pageWidth, m_pageHeight), m_preview->selectRect(), m_rotation)
                                .translated(m_mediaOrigin);
        // With no controller or no page left nothing is emitted, yet the dialog still closes.
        if (DisplayController* controller = m_document->displayController(); controller && !pages.isEmpty())
            emit controller->pageCropBoxChange(pages, rect);
    }
    close();
}

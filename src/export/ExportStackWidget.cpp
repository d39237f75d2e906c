/*
 * Shows an export's progress and outcome by switching between the pages of one stacked widget. The
 * owner drives it: it sets the name, type, folder and maximum, then feeds in progress values. The
 * value equal to the maximum, or a failure, brings up the result page. The buttons convert nothing
 * themselves; their slots emit signals for the owner, and the start button also switches to the
 * progress page.
 */
#include "export/ExportStackWidget.h"

#include "export/ExportFailure.h"
#include "properties/PropertyControls.h"
#include "widgets/Layouts.h"
#include "widgets/StyledControls.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QStackedWidget>

namespace {

ToolButton* makeButton(QWidget* parent, const QString& name, const QString& text)
{
    ToolButton* button = makeIconToolButton(parent, name, text, QSize(82, 30));
    button->setText(text);
    return button;
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, const QSize& size)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFixedSize(size);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// The converted page's mark: a tick in a green disc, or a cross in a red one.
QPixmap resultMark(bool success)
{
    // The disc leaves a 2-pixel margin in the 48 by 48 pixmap, so its smoothed edge is not
    // clipped.
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(success ? QColor(0x2B, 0xB6, 0x73) : QColor(0xE5, 0x4D, 0x42));
    painter.drawEllipse(QRectF(2, 2, 44, 44));
    QPen pen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    if (success) {
        painter.drawPolyline(QPolygonF({QPointF(14, 25), QPointF(21, 32), QPointF(34, 17)}));
    } else {
        painter.drawLine(QPointF(17, 17), QPointF(31, 31));
        painter.drawLine(QPointF(31, 17), QPointF(17, 31));
    }
    return pixmap;
}

} // namespace

ExportStackWidget::ExportStackWidget(QWidget* parent) : QWidget(parent)
{
    setFixedSize(440, 140);
    // A QWidget subclass needs this attribute to paint a style sheet's background.
    setAttribute(Qt::WA_StyledBackground);
    m_stackedWidget = new QStackedWidget(this);
    // The pages are added in the order of the Page enum, because setCurrentPage passes the enum
    // value on as the stack index.
    m_stackedWidget->addWidget(createConvertingPage());
    m_stackedWidget->addWidget(createConvertedPage());
    m_stackedWidget->addWidget(createImageOptionsPage());
    // The combo box exists only once createImageOptionsPage has run, so this connection comes
    // last. Index 0 gives 96, 1 gives 200 and any other index 300.
    connect(m_dpiComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { m_dpi = index == 0 ? 96 : index == 1 ? 200 : 300; });
}

ExportStackWidget::~ExportStackWidget() = default;

QWidget* ExportStackWidget::createConvertingPage()
{
    auto* page = new QWidget(this);
    auto* layout = new VBoxLayout(page, 0, 0);
    layout->addSpacing(8);
    m_convertingTitle = makeLabel(page, QStringLiteral("convertingTitle"), tr("转换"), QSize(400, 24));
    layout->addWidget(m_convertingTitle, 0, Qt::AlignHCenter);
    m_progressBar = new QProgressBar(page);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedSize(400, 8);
    layout->addWidget(m_progressBar, 0, Qt::AlignCenter);
    m_convertingRate = makeLabel(page, QStringLiteral("convertingRate"), QStringLiteral("0.00%"), QSize(400, 24));
    layout->addWidget(m_convertingRate, 0, Qt::AlignHCenter);
    layout->addSpacing(32);
    m_cancelButton = makeButton(page, QStringLiteral("cancelConvert"), tr("取消"));
    layout->addWidget(m_cancelButton, 0, Qt::AlignRight);
    layout->addStretch();
    connect(m_cancelButton, &QToolButton::clicked, this, &ExportStackWidget::onCancelButtonClicked);
    return page;
}

QWidget* ExportStackWidget::createConvertedPage()
{
    auto* page = new QWidget(this);
    auto* row = new HBoxLayout(page, 0, 0);
    m_convertedLogo = new QLabel(page);
    m_convertedLogo->setObjectName(QStringLiteral("convertedLogo"));
    m_convertedLogo->setFixedSize(48, 48);
    m_convertedLogo->setPixmap(resultMark(true));
    row->addWidget(m_convertedLogo, 0, Qt::AlignHCenter | Qt::AlignTop);
    row->addSpacing(30);
    // Made without a parent: the page already has the row as its layout, and addLayout below hands
    // this one to the row.
    auto* column = new VBoxLayout(nullptr, 0, 0);
    m_convertedTips = makeLabel(page, QStringLiteral("convertedTips"), tr("转换成功"), QSize(320, 24));
    column->addWidget(m_convertedTips);
    column->addSpacing(5);
    // A placeholder until setOutputFolder or showFailure replaces it.
    m_convertedInfo =
        makeLabel(page, QStringLiteral("convertedInfo"), tr("已成功转换图像, 该图像位于文件夹"), QSize(320, 40));
    column->addWidget(m_convertedInfo);
    column->addSpacing(28);
    m_openButton = makeButton(page, QStringLiteral("openPictures"), tr("打开"));
    column->addWidget(m_openButton, 0, Qt::AlignRight);
    column->addStretch();
    row->addLayout(column);
    row->addStretch();
    connect(m_openButton, &QToolButton::clicked, this, &ExportStackWidget::onOpenButtonClicked);
    return page;
}

QWidget* ExportStackWidget::createImageOptionsPage()
{
    auto* page = new QWidget(this);
    auto* layout = new VBoxLayout(page, 0, 0);
    m_dpiLabel = makeLabel(page, QStringLiteral("dpiLabel"), tr("分辨率"), QSize(400, 24));
    layout->addWidget(m_dpiLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    m_dpiComboBox = new PhotoDpiComboBox(page);
    layout->addWidget(m_dpiComboBox, 0, Qt::AlignLeft);
    layout->addSpacing(32);
    m_startButton = makeButton(page, QStringLiteral("startExport"), tr("开始"));
    layout->addWidget(m_startButton, 0, Qt::AlignRight);
    layout->addStretch();
    connect(m_startButton, &QToolButton::clicked, this, &ExportStackWidget::onStartButtonClicked);
    return page;
}

void ExportStackWidget::setFileName(const QString& name)
{
    m_fileName = name;
    m_convertingTitle->setText(tr("转换") + tr("\"%1\"").arg(name));
}

void ExportStackWidget::setExportType(ExportInterface::ExportType type)
{
    m_type = type;
    // The text names both type and folder, so it is rebuilt when the folder came first; the two
    // setters can be called in either order.
    if (!m_outputFolder.isEmpty())
        setOutputFolder(m_outputFolder);
}

// Each text ends with an opening quotation mark and a line break; setOutputFolder adds the folder
// and the closing mark. Photo breaks out to the image text at the end, which also serves a value
// no case lists.
QString ExportStackWidget::successLead(ExportInterface::ExportType type)
{
    switch (type) {
    case ExportInterface::Word:
        return tr("已成功转换Word文档，该文档位于文件夹 \"\n");
    case ExportInterface::Excel:
        return tr("已成功转换Excel表格，该表格位于文件夹 \"\n");
    case ExportInterface::PowerPoint:
        return tr("已成功转换PPT演示文稿，该演示文稿位于文件夹 \"\n");
    case ExportInterface::Photo:
        break;
    case ExportInterface::Text:
        return tr("已成功转换文本文件，该文件位于文件夹 \"\n");
    case ExportInterface::Pdfa:
        return tr("已成功转换PDF/A文档，该文档位于文件夹 \"\n");
    case ExportInterface::Epub:
        return tr("已成功转换EPUB电子书，该电子书位于文件夹 \"\n");
    case ExportInterface::Rtf:
        return tr("已成功转换RTF文档，该文档位于文件夹 \"\n");
    case ExportInterface::Html:
        return tr("已成功转换HTML网页，该网页位于文件夹 \"\n");
    }
    return tr("已成功转换图像，该图像位于文件夹 \"\n");
}

void ExportStackWidget::setOutputFolder(const QString& folder)
{
    m_outputFolder = folder;
    // Elided in the middle to the label's 320 pixels, so both the start and the end of the path
    // stay readable. m_outputFolder keeps the full path for later rebuilding.
    const QString elided = m_convertedInfo->fontMetrics().elidedText(folder, Qt::ElideMiddle, 320);
    m_convertedInfo->setText(successLead(m_type) + tr("%1\"").arg(elided));
}

void ExportStackWidget::setMaximum(int maximum)
{
    // The bar and the percentage share this maximum; changing only one would let them disagree.
    m_progressBar->setRange(0, maximum);
    m_maximum = maximum;
}

void ExportStackWidget::setProgress(int value)
{
    m_progressBar->setValue(value);
    // Floating point, since an integer division would give 0 until the end. With 333 of 1000 the
    // rate is about 33.3, and six significant digits hide the float's rounding error, so the label
    // reads 33.3%.
    const double rate = double(float(value) / float(m_maximum)) * 100;
    m_convertingRate->setText(QStringLiteral("%1%").arg(rate, 0, 'g', 6));
    // Only the exact maximum switches the page, so the last value reported must equal it.
    if (value == m_maximum)
        setCurrentPage(ConvertedPage);
}

void ExportStackWidget::showFailure(const QString& reason)
{
    m_convertedLogo->setPixmap(resultMark(false));
    m_convertedTips->setText(tr("转换失败"));
    const QString shown = exportFailureText(reason);
    // Two lines at most; the whole reason stays in the tool tip.
    m_convertedInfo->setWordWrap(true);
    // Two lines of 320 pixels, less 40 for the space word wrapping leaves at a line's end: 600
    // pixels of text.
    m_convertedInfo->setText(m_convertedInfo->fontMetrics().elidedText(shown, Qt::ElideRight, 2 * 320 - 40));
    m_convertedInfo->setToolTip(shown);
    m_openButton->hide();
    setCurrentPage(ConvertedPage);
}

void ExportStackWidget::setCurrentPage(int page) { m_stackedWidget->setCurrentIndex(page); }

int ExportStackWidget::currentPage() const { return m_stackedWidget->currentIndex(); }

void ExportStackWidget::onCancelButtonClicked() { emit sigCancelConvert(); }

void ExportStackWidget::onOpenButtonClicked() { emit sigOpenConvertFile(); }

void ExportStackWidget::onStartButtonClicked()
{
    // The page changes before the signal, because a directly connected slot may report progress or
    // a failure before it returns; switching afterwards would hide the page it brought up.
    setCurrentPage(ConvertingPage);
    emit sigStartConvert();
}

void ExportStackWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The stack is in no layout, so it is placed by hand: 400 pixels with 20 on either side make
    // up the fixed width of 440.
    m_stackedWidget->setGeometry(20, 0, 400, 140);
}

/*
 * Shows one recently used file as a row with its name, a coarse date and its size, plus pin,
 * locate and remove buttons that appear on hover. The constructor builds the labels first, then
 * the buttons, and last fills in the texts from the file and the history recorder. Pin and remove
 * are passed on as signals carrying the file path, the same path used to look up the history
 * record, while locate acts directly. On resize, columns that would run under the buttons are
 * hidden.
 */
#include "window/RecentFileItemWidget.h"

#include "app/FileHistoryRecorder.h"
#include "app/FileUtils.h"
#include "widgets/WidgetAnchors.h"

#include <QDate>
#include <QDateTime>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QUrl>

namespace {

const QSize kButtonSize(32, 48);

// Works on a copy of the font, so the family and other attributes stay as they were.
void setPointSize(QWidget* widget, int size)
{
    QFont font = widget->font();
    font.setPointSize(size);
    widget->setFont(font);
}

// The button starts hidden, since showButtons decides when it appears, and it takes no keyboard
// focus when clicked.
QPushButton* createRowButton(const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFixedSize(kButtonSize);
    button->setFocusPolicy(Qt::NoFocus);
    button->hide();
    return button;
}

} // namespace

// buildForm has to run first: the update calls at the end write to labels it creates. Buttons made
// after the labels also lie above them where they overlap.
RecentFileItemWidget::RecentFileItemWidget(QWidget* parent, const QFileInfo& file, bool pinned)
    : QWidget(parent)
    , m_file(file)
    , m_pinned(pinned)
{
    buildForm();

    m_pinButton = createRowButton(pinned ? QStringLiteral("Pin") : QStringLiteral("Unpin"), this);
    m_locateButton = createRowButton(QStringLiteral("Locate"), this);
    m_removeButton = createRowButton(QStringLiteral("Remove"), this);

    m_anchors = new WidgetAnchors(this);
    // The buttons are placed by anchors and not by the layout, so the columns do not move when
    // they appear. The pin button has the largest offset and is the leftmost, which resizeEvent
    // relies on.
    m_anchors->addAnchor(std::make_unique<WidgetAnchors::TopRightAnchor>(m_pinButton, false, 130, 0));
    m_anchors->addAnchor(std::make_unique<WidgetAnchors::TopRightAnchor>(m_locateButton, false, 100, 0));
    m_anchors->addAnchor(std::make_unique<WidgetAnchors::TopRightAnchor>(m_removeButton, false, 70, 0));

    connect(m_pinButton, &QPushButton::clicked, this, [this] {
        // Flipped before the signal, so receivers get the new state: a click on an unpinned row
        // sends true.
        m_pinned = !m_pinned;
        emit pinFileRecordClicked(m_pinned, m_file.filePath());
    });
    connect(m_removeButton, &QPushButton::clicked, this,
            [this] { emit removeFileRecordClicked(m_file.filePath()); });
    // Opens the folder that holds the file, not the file itself.
    connect(m_locateButton, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(m_file.absolutePath())); });

    updateFileName();
    updateDateLabel();
    updateFileSize();
}

RecentFileItemWidget::~RecentFileItemWidget() = default;

void RecentFileItemWidget::buildForm()
{
    setObjectName(QStringLiteral("RecentFileItemWidget"));
    setAttribute(Qt::WA_StyledBackground);
    resize(1003, 49);
    // The text columns ask for at least 200 + 140 + 150 = 490 pixels, more than this minimum of
    // 400, so a narrow row cannot hold them all.
    setMinimumSize(400, 48);
    setMaximumSize(1003, 50);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* outer = new QHBoxLayout(this);
    auto* inner = new QHBoxLayout;
    inner->setSpacing(0);
    inner->setContentsMargins(3, 3, 3, 3);
    inner->setSizeConstraint(QLayout::SetFixedSize);
    outer->addLayout(inner);
    // Takes up the spare width on the right, which keeps the columns packed to the left.
    outer->addItem(new QSpacerItem(215, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    inner->addItem(new QSpacerItem(10, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_iconLabel = new QLabel(this);
    m_iconLabel->setObjectName(QStringLiteral("pdfIcon"));
    m_iconLabel->setMinimumSize(24, 24);
    m_iconLabel->setMaximumWidth(24);
    m_iconLabel->setAlignment(Qt::AlignCenter);
    inner->addWidget(m_iconLabel);
    inner->addItem(new QSpacerItem(10, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));

    m_fileNameLabel = new QLabel(this);
    m_fileNameLabel->setObjectName(QStringLiteral("fileName"));
    m_fileNameLabel->setMinimumWidth(200);
    m_fileNameLabel->setMaximumSize(350, 48);
    setPointSize(m_fileNameLabel, 13);
    inner->addWidget(m_fileNameLabel);

    m_dateLabel = new QLabel(this);
    m_dateLabel->setObjectName(QStringLiteral("dateTime"));
    m_dateLabel->setMinimumSize(140, 20);
    m_dateLabel->setMaximumSize(200, 47);
    setPointSize(m_dateLabel, 13);
    m_dateLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_dateLabel->setMargin(3);
    inner->addWidget(m_dateLabel);

    m_sizeLabel = new QLabel(this);
    m_sizeLabel->setObjectName(QStringLiteral("fileSize"));
    m_sizeLabel->setMinimumSize(150, 20);
    setPointSize(m_sizeLabel, 13);
    m_sizeLabel->setAlignment(Qt::AlignCenter);
    inner->addWidget(m_sizeLabel);

    // Mouse events pass through the labels to the row, so a press on the text counts as a press on
    // the row.
    for (QLabel* label : {m_iconLabel, m_fileNameLabel, m_dateLabel, m_sizeLabel})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Cuts the name to the label's width at the time of the call, which for the constructor is before
// the first layout.
void RecentFileItemWidget::updateFileName()
{
    const QFontMetrics metrics(m_fileNameLabel->font());
    m_fileNameLabel->setText(metrics.elidedText(m_file.fileName(), Qt::ElideRight, m_fileNameLabel->width()));
}

// The record keeps milliseconds since the epoch as decimal text. Text that is not a number, an
// empty one included, becomes 0, a date around the start of 1970, and so lands in the oldest
// group. The date is taken in local time, so the groups change at local midnight.
void RecentFileItemWidget::updateDateLabel()
{
    const QString stamp = FileHistoryRecorder::instance()->record(m_file.filePath()).timestamp;
    bool ok = false;
    qint64 milliseconds = stamp.toLongLong(&ok, 10);
    if (!ok)
        milliseconds = 0;
    const QDate date = QDateTime::fromMSecsSinceEpoch(milliseconds).date();
    m_dateLabel->setText(dateGroupText(date, QDate::currentDate()));
}

void RecentFileItemWidget::updateFileSize()
{
    // QFileInfo reports 0 for a file that no longer exists, so such a row still gets a size text.
    m_sizeLabel->setText(formatFileSize(double(m_file.size())));
}

// Counts days back from today, not calendar weeks. If today is the 20th, the 14th is 6 days back
// and gives "这周", the 13th is 7 and gives "上周", and the 6th is 14 and gives "更早". A date in the
// future gives an empty text. The tests run from small to large, so their order matters.
QString RecentFileItemWidget::dateGroupText(const QDate& date, const QDate& today)
{
    const qint64 days = date.daysTo(today);
    if (days < 0)
        return QString();
    if (days == 0)
        return tr("今天");
    if (days == 1)
        return tr("昨天");
    if (days < 7)
        return tr("这周");
    if (days < 14)
        return tr("上周");
    return tr("更早");
}

void RecentFileItemWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A hidden button keeps its geometry, so this edge can be used even while the row is not
    // hovered.
    const int buttonsLeft = m_pinButton->geometry().left();
    // A column is hidden once its right edge touches the buttons: with the edge at 600, a label
    // ending at 599 stays and one ending at 600 goes. The size column lies furthest right and is
    // the first to go.
    m_sizeLabel->setVisible(m_sizeLabel->geometry().right() < buttonsLeft);
    m_dateLabel->setVisible(m_dateLabel->geometry().right() < buttonsLeft);
    if (m_dateLabel->geometry().left() >= buttonsLeft)
        m_fileNameLabel->resize(0, m_fileNameLabel->height());
    showButtons(false);
}

void RecentFileItemWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showButtons(false);
}

void RecentFileItemWidget::enterEvent(QEvent* event)
{
    QWidget::enterEvent(event);
    showButtons(true);
}

void RecentFileItemWidget::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    showButtons(false);
}

// A pinned row keeps its pin button in view as a mark even without the mouse; the other two appear
// on hover alone.
void RecentFileItemWidget::showButtons(bool hovered)
{
    m_pinButton->setVisible(hovered || m_pinned);
    m_locateButton->setVisible(hovered);
    m_removeButton->setVisible(hovered);
    update();
}

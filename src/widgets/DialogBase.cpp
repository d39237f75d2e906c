/*
 * Builds a frameless dialog from a card inside a shadow margin, with title and button bars that
 * are children of the dialog rather than of its layout. Because no layout places the bars, they
 * are positioned by hand, and updateLayout keeps the content clear of them through margins.
 * Buttons and the close button end in the two-argument done, which stores a code and closes; exec
 * then returns that code instead of QDialog's own result. Message boxes add an icon and a wrapping
 * text on top of this, and need their buttons in place before the text is laid out.
 */
#include "widgets/DialogBase.h"

#include "widgets/ButtonStyles.h"
#include "widgets/DialogPlacement.h"
#include "widgets/MovableProxyWidget.h"
#include "widgets/WidgetAnchors.h"
#include "widgets/WidgetResources.h"
#include "widgets/WidgetUtils.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

namespace {
constexpr int kTitleBarHeight = 50;
constexpr int kDefaultButtonBarHeight = 60;
} // namespace

struct DialogBase::Private {
    int resultCode = DialogBase::Close;
    // Width of the band on each side of the card that is left free for the shadow. With 10, a
    // dialog of 700 by 530 holds a card of 680 by 510.
    int shadowMargin = 10;
};

DialogBase::DialogBase(int width, int height, QWidget* parent, bool titleBar)
    : QDialog(parent), d(std::make_unique<Private>())
{
    initWidgetResources();
    resize(width, height);
    setObjectName(QStringLiteral("DialogBase"));
    setAttribute(Qt::WA_StyledBackground);

    auto* dialogLayout = new QVBoxLayout(this);
    dialogLayout->setContentsMargins(d->shadowMargin, d->shadowMargin, d->shadowMargin, d->shadowMargin);
    dialogLayout->setSpacing(0);
    m_mainWidget = new QWidget(this);
    m_mainWidget->setObjectName(QStringLiteral("mainWidget"));
    dialogLayout->addWidget(m_mainWidget, 1);

    // Has to exist before createTitleBar, which ends in updateLayout and sets this layout's
    // margins.
    m_contentLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_mainWidget);
    m_contentLayout->setSpacing(0);

    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setTranslucentWindow(this);
    setWindowModality(Qt::ApplicationModal);

    if (titleBar)
        createTitleBar();
}

DialogBase::DialogBase(QWidget* parent, bool titleBar) : DialogBase(700, 530, parent, titleBar) {}

DialogBase::~DialogBase() = default;

void DialogBase::createTitleBar()
{
    m_titleBar = new MovableProxyWidget(this, this);
    // The bar starts at the dialog's top edge, so its 50 pixels include the shadow margin. The
    // content margin of 50 counts from the card, which starts at 10, so content begins at 60.
    m_titleBar->setGeometry(0, 0, width(), kTitleBarHeight);

    m_titleLayout = new QHBoxLayout(m_titleBar);
    m_titleLayout->setContentsMargins(d->shadowMargin, d->shadowMargin, d->shadowMargin, 0);

    auto* closeButton = new QToolButton(this);
    closeButton->setObjectName(QStringLiteral("closeBtn"));
    closeButton->setToolTip(tr("关闭"));
    closeButton->setFixedSize(32, 32);
    auto* anchors = new WidgetAnchors(m_titleBar);
    anchors->appendAnchor(std::make_unique<WidgetAnchors::TopRightAnchor>(
        closeButton, true, d->shadowMargin, d->shadowMargin));
    connect(closeButton, &QToolButton::clicked, this, [this] { done(Close, true); });

    updateLayout();
}

void DialogBase::setTitleText(const QString& text, Qt::Alignment alignment)
{
    if (!m_titleBar)
        return;
    // The label is made on the first call, and later calls change only the text: their alignment
    // is ignored.
    if (!m_titleLabel) {
        m_titleLabel = new QLabel(m_titleBar);
        // Presses on the title pass through to the bar, which would otherwise not be draggable
        // there.
        m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_titleLabel->setTextFormat(Qt::PlainText);
        m_titleLabel->setStyleSheet(QStringLiteral("font-size: 14px; color: #333;"));
        m_titleLabel->setAlignment(alignment);
        m_titleLayout->addWidget(m_titleLabel);
    }
    m_titleLabel->setText(text);
}

int DialogBase::titleBarHeight() const
{
    return m_titleBar ? m_titleBar->height() : 0;
}

int DialogBase::buttonBarHeight() const
{
    return m_buttonBar ? m_buttonBar->height() : 0;
}

void DialogBase::setButtonBarHeight(int height)
{
    // The bar is created once; a further call only gives it a new height and updates the content
    // margins.
    if (!m_buttonBar) {
        m_buttonBar = new QWidget(this);
        m_buttonLayout = new QHBoxLayout(m_buttonBar);
        m_buttonLayout->setSpacing(10);
        m_buttonLayout->setContentsMargins(20, 0, 30, 20);
        // The stretch comes before any button, which pushes the buttons to the right in the order
        // they are added.
        m_buttonLayout->addStretch(0);
    }
    m_buttonBar->setFixedSize(width() - 2 * d->shadowMargin, height);
    placeButtonBar();
    updateLayout();
}

void DialogBase::placeButtonBar()
{
    // In a dialog 530 high, a bar of 60 lands at y = 530 - 60 - 10 = 460, just above the lower
    // shadow margin.
    m_buttonBar->move(d->shadowMargin, this->height() - m_buttonBar->height() - d->shadowMargin);
}

QPushButton* DialogBase::addButton(const QString& text, std::function<void()> onClick)
{
    if (!m_buttonBar)
        setButtonBarHeight(kDefaultButtonBarHeight);
    auto* button = new QPushButton(text, this);
    button->setFixedSize(86, 30);
    // An empty function leaves the button without an action here; the caller can still connect to
    // the returned button.
    if (onClick)
        connect(button, &QPushButton::clicked, this, [onClick] { onClick(); });
    m_buttonLayout->addWidget(button);
    return button;
}

void DialogBase::done(int code, bool closeNow)
{
    // Stored before closing, so the code is in place when the event loop ends. Closing by other
    // means, such as Escape, goes through QDialog and leaves the stored code as it was.
    d->resultCode = code;
    if (closeNow)
        close();
}

int DialogBase::resultCode() const
{
    return d->resultCode;
}

int DialogBase::exec()
{
    QPointer<DialogBase> self(this);
    QDialog::exec();
    // The dialog may have gone with its parent while its loop ran.
    return self ? self->d->resultCode : Close;
}

void DialogBase::updateLayout()
{
    // Replaces all four margins, including those set by layoutMessageBody. A button bar first
    // created after that call would therefore undo the message margins.
    m_contentLayout->setContentsMargins(0, titleBarHeight(), 0, buttonBarHeight());
}

void DialogBase::resizeEvent(QResizeEvent* event)
{
    // Resize events can arrive before there is a bar. Once there is one, it must follow the width
    // and stay at the bottom, as no layout does this for it.
    if (m_buttonBar) {
        m_buttonBar->setFixedWidth(width() - 2 * d->shadowMargin);
        placeButtonBar();
    }
    QDialog::resizeEvent(event);
}

void DialogBase::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    // Painted here: a graphics effect on the main widget would leave the title and button bars
    // above it unpainted whenever it repaints.
    QPainter painter(this);
    drawDropShadow(painter, m_mainWidget->geometry(), d->shadowMargin);
}

void DialogBase::showEvent(QShowEvent* event)
{
    // Moved before the base handler runs, because QDialog picks a position itself for a dialog
    // that has not been moved.
    DialogPlacement::centreOnReference(this);
    QDialog::showEvent(event);
}

void DialogBase::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // A spontaneous hide comes from the window system, for instance on minimising, and must not
    // pull another window forward.
    if (!event->spontaneous())
        DialogPlacement::returnKeysToOwner(this);
}

MessageBoxBase::MessageBoxBase(int width, int height, QWidget* parent) : DialogBase(width, height, parent, true) {}

MessageBoxBase::~MessageBoxBase() = default;

QPushButton* MessageBoxBase::addAnswerButton(const QString& text, int code, bool primary)
{
    QPushButton* button = addButton(text, [this, code] { done(code, true); });
    button->setStyleSheet(primary ? ButtonStyles::roundPrimary() : ButtonStyles::roundSecondary());
    return button;
}

void MessageBoxBase::fitMessageText(QWidget* icon, QLabel* text)
{
    // Applies the style sheet's font first; the height would otherwise be measured with the wrong
    // one.
    text->ensurePolished();
    const QMargins frame = layout()->contentsMargins();
    const QMargins margins = m_contentLayout->contentsMargins();
    // Subtracts everything that shares the row with the text. With the margins of
    // layoutMessageBody, a box 480 wide leaves 480 - 20 - 60 - 48 - 30 = 322. The label's maximum
    // width caps the result below, since the text never gets wider than that.
    const int room = width() - frame.left() - frame.right() - margins.left() - margins.right() - icon->width()
        - m_contentLayout->spacing();
    text->setMinimumHeight(text->heightForWidth(qMin(room, text->maximumWidth())));
    text->updateGeometry();
}

void MessageBoxBase::layoutMessageBody(QWidget* icon, QLabel* text, int verticalMargin)
{
    m_contentLayout->setDirection(QBoxLayout::LeftToRight);
    m_contentLayout->setSpacing(30);
    // Starts from the bar heights at this moment, the same ones updateLayout uses, and adds the
    // vertical margin to each.
    m_contentLayout->setContentsMargins(30, titleBarHeight() + verticalMargin, 30,
                                        buttonBarHeight() + verticalMargin);

    icon->setFixedSize(48, 48);
    m_contentLayout->addWidget(icon, 0, Qt::AlignVCenter);

    text->setTextFormat(Qt::PlainText);
    text->setStyleSheet(ButtonStyles::messageText());
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    text->setWordWrap(true);
    text->setMaximumWidth(450);
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_contentLayout->addWidget(text, 1, Qt::AlignVCenter);
}

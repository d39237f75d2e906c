/*
 * Shows a greeting, the options for opening or creating a document, and the list of recent files.
 * Construction has two stages: the constructor lays out the frames and labels, and the first show
 * event fills them with the views, texts and connections. User choices go to the WindowContext,
 * and emitting backButtonClicked, the same signal the Back button raises, tells listeners that the
 * page is done.
 */
#include "window/HomePage.h"

#include "app/AppPreference.h"
#include "app/FileHistoryRecorder.h"
#include "dialogs/StandardMessageBox.h"
#include "widgets/StyledControls.h"
#include "widgets/WidgetAnchors.h"
#include "window/HomePageOptions.h"
#include "window/OpenDocumentDialog.h"
#include "window/RecentFileListWidget.h"
#include "window/WindowContext.h"
#include "window/WindowShellResources.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The options and list panels share these width limits, and the greeting label has the same 970
// maximum.
QFrame* createPanelFrame(const QString& name, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setMinimumWidth(400);
    frame->setMaximumWidth(970);
    return frame;
}

} // namespace

HomePage::HomePage(WindowContext* window)
    : QWidget(window)
    , m_window(window)
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    initWindowShellResources();
    // A QWidget subclass needs this attribute for a style sheet background to be painted.
    setAttribute(Qt::WA_StyledBackground);
    buildForm();
}

HomePage::~HomePage() = default;

QString HomePage::greetingText(const QTime& time)
{
    // Noon itself belongs to the afternoon: 11:59 gives the first text, 12:00 the second.
    return (time < QTime(12, 0) ? tr("上午好") : tr("下午好")) + QLatin1Char('!');
}

void HomePage::setClock(std::function<QDateTime()> clock)
{
    // Takes effect at the next show event, which calls it without a check, so it must not be an
    // empty function.
    m_clock = std::move(clock);
}

void HomePage::buildForm()
{
    setObjectName(QStringLiteral("HomePageWidget"));
    resize(1182, 752);
    setMinimumSize(800, 568);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* outer = new QHBoxLayout(this);
    outer->addItem(new QSpacerItem(291, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    QMargins margins = column->contentsMargins();
    margins.setTop(29);
    column->setContentsMargins(margins);
    outer->addLayout(column);
    outer->addItem(new QSpacerItem(291, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // The column gets two shares of the width and each side spacer one, which keeps it centred.
    // The indices follow the order in which the items were added above.
    outer->setStretch(0, 1);
    outer->setStretch(1, 2);
    outer->setStretch(2, 1);

    m_greetingLabel = new QLabel(this);
    m_greetingLabel->setObjectName(QStringLiteral("greetingLabel"));
    m_greetingLabel->setMinimumWidth(550);
    m_greetingLabel->setMaximumWidth(970);
    QFont greetingFont = m_greetingLabel->font();
    greetingFont.setPointSize(14);
    m_greetingLabel->setFont(greetingFont);
    m_greetingLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(m_greetingLabel);

    m_optionsFrame = createPanelFrame(QStringLiteral("optionsFrame"), this);
    column->addWidget(m_optionsFrame);

    auto* recentRow = new QHBoxLayout;
    m_recentLabel = new QLabel(this);
    m_recentLabel->setObjectName(QStringLiteral("recentLabel"));
    m_recentLabel->setMinimumSize(470, 20);
    m_recentLabel->setMaximumWidth(750);
    m_recentLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    recentRow->addWidget(m_recentLabel);
    recentRow->addItem(new QSpacerItem(15, 18, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_clearAllButton = new QToolButton(this);
    m_clearAllButton->setObjectName(QStringLiteral("clearAllButton"));
    m_clearAllButton->setFixedWidth(80);
    m_clearAllButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    recentRow->addWidget(m_clearAllButton);
    column->addLayout(recentRow);

    m_listFrame = createPanelFrame(QStringLiteral("listFrame"), this);
    m_listFrame->setMaximumHeight(725);
    m_listFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The stretch of 1 gives spare height to the list frame rather than to the rows above, up to
    // its maximum of 725.
    column->addWidget(m_listFrame, 1);
}

void HomePage::build()
{
    m_optionsView = new HomeOptionsListView(this);
    // Must run once per page: a widget can hold one layout, and a second run would also repeat the
    // connections below.
    auto* optionsLayout = new QVBoxLayout(m_optionsFrame);
    optionsLayout->addWidget(m_optionsView);

    m_recentFileList = new RecentFileListWidget(m_window, this);
    auto* listLayout = new QVBoxLayout(m_listFrame);
    listLayout->addWidget(m_recentFileList);

    m_recentLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_greetingLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_clearAllButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_clearAllButton->setText(QStringLiteral(" ") + tr("清除所有"));
    m_recentLabel->setText(tr("最近"));
    // Starts from the label's current font so that the point size of 14 set in buildForm survives
    // the change of weight.
    QFont greetingFont = m_greetingLabel->font();
    greetingFont.setWeight(QFont::Bold);
    m_greetingLabel->setFont(greetingFont);

    connect(m_clearAllButton, &QToolButton::clicked, this, &HomePage::clearAll);
    connect(m_optionsView, &HomeOptionsListView::openFileClicked, this, &HomePage::openFiles);
    connect(m_optionsView, &HomeOptionsListView::createFileClicked, this, &HomePage::createFile);
    connect(m_recentFileList, &RecentFileListWidget::pathSelected, this, &HomePage::openPath);

    // The Back button and the two marks belong to no layout; these anchors place them over the
    // page.
    m_anchors = new WidgetAnchors(this);
    auto* back = new StyledToolButton(this);
    back->setObjectName(QStringLiteral("Back"));
    back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    back->setText(QStringLiteral(" ") + tr("返回"));
    connect(back, &QToolButton::clicked, this, &HomePage::backButtonClicked);

    auto* rightMark = new QLabel(this);
    rightMark->setObjectName(QStringLiteral("RightSideWaterMark"));
    rightMark->setFixedSize(120, 320);
    // The marks may lie over other widgets, so mouse events have to pass through them.
    rightMark->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* leftMark = new QLabel(this);
    leftMark->setObjectName(QStringLiteral("LeftSideWaterMark"));
    leftMark->setFixedSize(86, 162);
    leftMark->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_anchors->addAnchor(std::make_unique<WidgetAnchors::TopLeftAnchor>(back, true, 30, 2));
    m_anchors->addAnchor(std::make_unique<WidgetAnchors::TopRightAnchor>(rightMark, true, 0, 91));
    m_anchors->addAnchor(std::make_unique<WidgetAnchors::BottomLeftAnchor>(leftMark, true, 0, 0));
    m_anchors->updateAll();
}

void HomePage::showEvent(QShowEvent* event)
{
    // The views have to be in place before the base class handles the event and the greeting is
    // set.
    if (!m_built) {
        build();
        m_built = true;
    }
    QWidget::showEvent(event);
    // Computed at each show, so a page left open across noon keeps its earlier greeting until it
    // is shown again.
    m_greetingLabel->setText(greetingText(m_clock().time()));
}

void HomePage::openFiles()
{
    const QStringList paths = chooseDocumentsToOpen(this);
    // An empty selection leaves the page open and changes nothing.
    if (paths.isEmpty())
        return;
    if (m_window)
        m_window->openDocuments(paths);
    emit backButtonClicked();
    // Comes after the documents have been handed to the window, so the list is sorted with those
    // requests already made.
    m_recentFileList->sortRecords();
}

void HomePage::createFile()
{
    // Emitted before the document is requested, whereas openFiles and openPath emit it afterwards.
    emit backButtonClicked();
    if (m_window)
        m_window->newBlankDocument(WindowContext::OfdFile, AppPreference::instance()->blankFileSetting());
}

void HomePage::openPath(const QString& path)
{
    if (m_window)
        m_window->openDocument(path, false);
    emit backButtonClicked();
}

void HomePage::clearAll()
{
    // exec() runs a nested event loop in which this page, and with it the box as its child, can be
    // destroyed. The QPointer then turns null, and the function must return without touching any
    // member.
    QPointer<StandardMessageBox> box = new StandardMessageBox(tr("您确定要从列表中删除所有项吗？"), this);
    const int answer = box->exec();
    // Gone with the window, should that end meanwhile.
    if (!box)
        return;
    // Deleted before the answer is examined, so that the box is freed whichever button was chosen.
    delete box.data();
    // Any answer other than Yes leaves the history as it is.
    if (answer != DialogBase::Yes)
        return;
    FileHistoryRecorder* recorder = FileHistoryRecorder::instance();
    recorder->removeAll();
    recorder->reload();
}

#include "window/MainWindow.h"

#include "app/AppSettings.h"
#include "app/FileUtils.h"
#include "app/RunMeasure.h"
#include "widgets/Layouts.h"
#include "widgets/Toast.h"
#include "widgets/WidgetUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QStackedWidget>

namespace {

const QStringList kDocumentSuffixes = {QStringLiteral(".pdf"), QStringLiteral(".ofd")};

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : WindowContext(parent)
{
    RunMeasure measure(QStringLiteral("MainWindow"), __LINE__);

    setInitialState();
    setWindowIcon(QIcon(QStringLiteral(":/QvAppIcon.ico")));
    createWinId();

    m_centralWidget = new QFrame(this);
    m_centralWidget->setObjectName(QStringLiteral("centralWidget"));
    auto* frameLayout = new VBoxLayout(m_centralWidget, 0, 0);

    m_mainStack = new QStackedWidget(m_centralWidget);
    m_documentPage = new QWidget(m_mainStack);
    m_documentPage->setObjectName(QStringLiteral("documentPage"));
    new VBoxLayout(m_documentPage, 0, 0);
    m_mainStack->insertWidget(0, m_documentPage);
    frameLayout->addWidget(m_mainStack);

    setAcceptDrops(true);
    auto* windowLayout = new VBoxLayout(this, 0, 0);
    windowLayout->addWidget(m_centralWidget);

    connect(qApp, &QApplication::focusChanged, this, &MainWindow::onAppFocusChanged);
}

MainWindow::~MainWindow() = default;

void MainWindow::setInitialState()
{
    const MainWindowState state = AppSettings::instance()->mainWindowState();
    QScreen* screen = QGuiApplication::primaryScreen();
    QRect defaultRect;
    if (screen) {
        const QRect available = screen->availableGeometry();
        defaultRect = centeredRect(QSize(int(available.width() * 0.6), int(available.height() * 0.7)));
    }

    if (state.windowState & Qt::WindowFullScreen) {
        if (screen)
            setGeometry(defaultRect);
        showFullScreen();
    } else if (state.windowState & Qt::WindowMaximized) {
        if (screen)
            setGeometry(defaultRect);
        showMaximized();
    } else if (state.geometry.isValid()) {
        setGeometry(state.geometry);
    } else if (screen) {
        setGeometry(defaultRect);
    }
}

void MainWindow::showMainWidget()
{
    if (m_mainStack->count() > 0)
        m_mainStack->setCurrentIndex(0);
}

QStackedWidget* MainWindow::mainStack() const
{
    return m_mainStack;
}

void MainWindow::resizeEvent(QResizeEvent*)
{
    if (ToastLayout* toasts = ToastLayout::find(this))
        toasts->relayout();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (closeAllDocuments()) {
        emit closeNotify();
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (forOneLocalFile(event->mimeData(), [](const QString&) {}, kDocumentSuffixes))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    showMainWidget();
    forEachLocalFile(event->mimeData(), [this](const QString& path) { openDocument(path, false); },
                     kDocumentSuffixes);
}

void MainWindow::onAppFocusChanged(QWidget* old, QWidget* now)
{
    QObject* self = this;
    emit focusChanged(rootAncestor(now) == self || rootAncestor(old) == self);
}

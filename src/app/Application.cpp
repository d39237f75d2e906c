/*
 * Runs the life of the program: Application owns an AppServices object and tracks the main
 * windows, and quits when the last of them closes. AppServices holds what documents share (the PDF
 * factory, the id counter, the theme, the marker of this running instance) and can be reached
 * through a global pointer, without an Application. Its constructor only sets up the marker;
 * initialize() must follow to clear leftovers and load theme and fonts. The rest joins style
 * sheets into one and edits the user's list of default programs.
 */
#include "app/Application.h"

#include "app/AppTheme.h"
#include "app/FileUtils.h"
#include "app/FolderRecords.h"
#include "app/InstanceMarker.h"
#include "document/ShadowDocManager.h"
#include "history/BackupRegistry.h"
#include "widgets/AnnotationNoteBinding.h"
#include "window/MainWindow.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QStandardPaths>
#include <QStyleFactory>

namespace {

const char* const kFirstFont = ":/Fonts/NimbusSans-Bold.otf";
const char* const kApplicationFont = ":/Fonts/NimbusSans-Regular.otf";
const QString kSection = QStringLiteral("[Default Applications]");

QString readUpToZero(QFile& file)
{
    const QByteArray bytes = file.readAll();
    // Passing the bare pointer makes the conversion stop at the first zero byte; passing the byte
    // array might take in what follows it.
    return QString::fromUtf8(bytes.constData());
}

// Points to the latest AppServices constructed and is not owning; null before the first and after
// that one is destroyed.
AppServices* g_services = nullptr;

} // namespace

AppServices::AppServices()
{
    g_services = this;
    // Without a private temporary folder there is no marker, and the destructor then acts as if no
    // other instance were running.
    const QString tempRoot = privateTempDir();
    if (!tempRoot.isEmpty())
        m_instanceMarker = std::make_unique<InstanceMarker>(tempRoot + QStringLiteral("/instances"));
}

AppServices::~AppServices()
{
    m_factory = nullptr;
    // The temporary folders are shared by the user's instances: the last one removes them.
    if (!m_instanceMarker || !m_instanceMarker->othersRunning())
        removeTempDirs();
    m_instanceMarker.reset();
    m_theme.reset();
    // Only documents with unsaved recorded edits stay registered for the next start.
    BackupRegistry::instance()->validate();
    // A newer object may have taken over the pointer, and its registration must survive this
    // destructor.
    if (g_services == this)
        g_services = nullptr;
}

AppServices* AppServices::current()
{
    return g_services;
}

nsKestrum::PdfAutoPtr<nsKestrum::IPDFFactory> AppServices::pdfFactory()
{
    // Created at the first request and then reused, so a start that opens no document does not pay
    // for it.
    if (!m_factory)
        m_factory.reset(CreateFactory());
    return m_factory;
}

int AppServices::nextDocumentId()
{
    return ++m_documentIdCounter;
}

void AppServices::initialize()
{
    // Leftovers are cleared before anything new is set up. The theme loads its style sheets when
    // constructed, so a QApplication must exist by now.
    Application::clearShadowDocDir();
    removeLeftFolders();
    m_theme.reset(new DefaultAppTheme);
    AnnotationNoteBinding::installAsCurrent();

    QFontDatabase::addApplicationFont(QString::fromLatin1(kFirstFont));
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kApplicationFont));
    // A font that fails to load has id -1, which yields no families, and the default font then
    // stays.
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty())
        QApplication::setFont(QFont(families.first()));
}

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setQuitOnLastWindowClosed(true);
    applyLook();
    m_services = std::make_unique<AppServices>();
}

void Application::applyLook()
{
    for (Qt::UIEffect effect : {Qt::UI_AnimateMenu, Qt::UI_FadeMenu, Qt::UI_AnimateCombo,
                                Qt::UI_AnimateTooltip, Qt::UI_FadeTooltip, Qt::UI_AnimateToolBox})
        setEffectEnabled(effect, true);
    setStyle(QStyleFactory::create(QStringLiteral("windows")));
}

Application::~Application()
{
    // Clears only the list of pointers; the windows are not deleted here.
    m_mainWindows.clear();
    // Released by hand so that the services go while the QApplication base is still whole; that
    // base is destroyed after this body.
    m_services.reset();
}

Application* Application::instance()
{
    // Null when the running application object is of another class, so callers hosted elsewhere
    // must check the result.
    return qobject_cast<Application*>(QCoreApplication::instance());
}

nsKestrum::PdfAutoPtr<nsKestrum::IPDFFactory> Application::pdfFactory()
{
    return m_services->pdfFactory();
}

int Application::nextDocumentId()
{
    return m_services->nextDocumentId();
}

QList<MainWindow*> Application::mainWindows() const
{
    return m_mainWindows;
}

MainWindow* Application::createMainWindow()
{
    // The window has no parent; it is deleted through onMainWindowClosed() once it announces its
    // closing.
    auto* window = new MainWindow(nullptr);
    connect(window, &WindowContext::closeNotify, this, [this, window] { onMainWindowClosed(window); });
    m_mainWindows.append(window);
    window->show();
    return window;
}

void Application::onMainWindowClosed(MainWindow* window)
{
    m_mainWindows.removeOne(window);
    // This runs inside a signal of the window itself, so deleting it directly would destroy an
    // object whose code is still running.
    window->deleteLater();
    if (m_mainWindows.isEmpty())
        QCoreApplication::quit();
}

void Application::initialize()
{
    m_services->initialize();
}

void Application::clearShadowDocDir()
{
    // Only working copies of instances that are gone are removed.
    ShadowDocManager::removeStaleFolders();
}

void Application::applyStyleSheet(const QString& folder)
{
    // The order by name decides the look: in the joined sheet a later rule wins over an earlier
    // one of equal weight, so "b.qss" can override "A.qss".
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    QStringList paths;
    for (const QFileInfo& info : entries) {
        if (info.suffix().compare(QLatin1String("qss"), Qt::CaseInsensitive) == 0)
            paths.append(info.absoluteFilePath());
    }
    loadStyleSheetFiles(paths);
}

void Application::loadStyleSheetFiles(const QStringList& paths)
{
    QByteArray buffer;
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning() << "Open Qt Style Sheet File Failed: " << path;
            // One unreadable file is skipped and the others still apply.
            continue;
        }
        buffer.append(file.readAll());
    }
    // setStyleSheet() replaces the whole previous sheet, which is why the files are joined first.
    // If nothing was read, the current sheet stays.
    if (!buffer.isEmpty())
        qApp->setStyleSheet(QString::fromUtf8(buffer.constData()));
}

bool Application::isDefaultApplication() const
{
    QFile file(mimeAppsListPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = readUpToZero(file);
    if (!text.contains(kSection))
        return false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (!line.isEmpty() && line.contains(QLatin1String("application/ofd")))
            return true;
    }
    return false;
}

void Application::setDefaultApplication(bool on)
{
    // The list is the user's own file: no privilege is needed or asked for.
    writeMimeAppsEntry(QStringLiteral("application/ofd"), desktopFileId(), on);
    // Each call reads and rewrites the file in full, so this one works on the result of the first.
    writeMimeAppsEntry(QStringLiteral("application/pdf"), desktopFileId(), on);
}

QString Application::mimeAppsListPath()
{
    QDir dir(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    const QString folder = QStringLiteral(".local/share/applications/");
    // mkpath() also succeeds when the folder exists. If it fails, the path returned lies directly
    // in the home folder.
    if (dir.mkpath(folder))
        dir.cd(folder);
    return dir.absoluteFilePath(QStringLiteral("mimeapps.list"));
}

void Application::writeMimeAppsEntry(const QString& mimeType, const QString& desktopFile, bool on)
{
    const QString path = mimeAppsListPath();
    QFile file(path);
    // ReadWrite creates a missing file, which then reads as empty text and takes the first branch
    // below.
    if (!file.open(QIODevice::ReadWrite)) {
        qDebug() << " Open Failed: " << path;
        return;
    }
    const QString text = readUpToZero(file).trimmed();
    const QString entry = QStringLiteral("%1=%2;").arg(mimeType, desktopFile);

    QStringList lines;
    if (text.isEmpty()) {
        // Switching on in an empty file gives two lines: the section header and
        // "application/ofd=Lexvane.desktop;".
        if (on)
            lines << kSection << entry;
    } else if (!text.contains(kSection)) {
        lines = text.split(QLatin1Char('\n'));
        if (on)
            lines << kSection << entry;
    } else {
        lines = text.split(QLatin1Char('\n'));
        bool found = false;
        for (int i = 0; i < lines.size(); ++i) {
            if (lines.at(i).isEmpty())
                continue;
            lines[i] = lines.at(i).trimmed();
            if (lines.at(i).contains(mimeType)) {
                if (on)
                    lines[i] = entry;
                else
                    lines.removeAt(i);
                found = true;
                break;
            }
        }
        if (!found && on)
            lines << entry;
    }
    const QString output = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');

    file.close();
    // Opened again with Truncate because the new text may be shorter, and the tail of the old one
    // would otherwise remain.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(output.toLocal8Bit());
    file.close();
}

QString Application::desktopFileId()
{
    return QStringLiteral("Lexvane.desktop");
}

#pragma once

#include <kestrum/document.h>

#include <QApplication>
#include <QList>
#include <QString>

#include <memory>

class IAppTheme;
class InstanceMarker;
class MainWindow;

// What the program needs of its application beyond Qt's application object: the engine
// factory, document ids, the theme and fonts, and the mark that keeps the user's shared
// temporary folders while this process runs. Application owns one; the browser plug-in makes
// its own in a host whose Qt application is not an Application. One lives at a time.
class AppServices {
public:
    AppServices();
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // The one that lives; null before any.
    static AppServices* current();

    // A reference of the caller's own to the engine factory, created on the first call.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFFactory> pdfFactory();
    int nextDocumentId();

    // Clears the working copies and the folders (FolderRecords) left behind, installs the theme,
    // the program's fonts and the note windows' access to annotations.
    void initialize();

private:
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFFactory> m_factory;
    std::unique_ptr<IAppTheme> m_theme;
    qint32 m_documentIdCounter = 0;
    std::unique_ptr<InstanceMarker> m_instanceMarker;
};

// The program's application object: look and theme, the engine factory, document ids, the
// main windows, and the desktop's default-application entries.
class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);
    ~Application() override;

    static Application* instance();
    // The effects and the style the program's windows are drawn for, on the running application.
    static void applyLook();

    // A reference of the caller's own to the engine factory, created on the first call.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFFactory> pdfFactory();

    int nextDocumentId();

    QList<MainWindow*> mainWindows() const;
    MainWindow* createMainWindow();

    // Clears the working copies left behind, installs the theme, the program's fonts and the
    // note windows' access to annotations.
    void initialize();
    static void clearShadowDocDir();

    static void applyStyleSheet(const QString& folder);
    static void loadStyleSheetFiles(const QStringList& paths);

    // Registration as the desktop's reader of OFD and PDF files, for the user running the
    // program.
    bool isDefaultApplication() const;
    void setDefaultApplication(bool on);
    static QString mimeAppsListPath();
    static void writeMimeAppsEntry(const QString& mimeType, const QString& desktopFile, bool on);
    // The id of the installed desktop entry (share/applications), as mimeapps.list names it.
    static QString desktopFileId();

signals:
    void themeChanged(QString name, QString assetsDir);

private:
    void onMainWindowClosed(MainWindow* window);

    std::unique_ptr<AppServices> m_services;
    QList<MainWindow*> m_mainWindows;
};

#pragma once

#include <kestrum/document.h>

#include <QApplication>
#include <QList>
#include <QString>

#include <memory>

class IAppTheme;
class InstanceMarker;
class MainWindow;

// The program's application object: look and theme, the engine factory, document ids, the
// main windows, and the desktop's default-application entries.
class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);
    ~Application() override;

    static Application* instance();

    // A reference of the caller's own to the engine factory, created on the first call.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFFactory> pdfFactory();

    int nextDocumentId();

    QList<MainWindow*> mainWindows() const;
    MainWindow* createMainWindow();

    // Clears the working copies left behind, installs the theme, the program's fonts and the
    // note windows' access to annotations.
    void initialize();
    void clearShadowDocDir();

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

    nsKestrum::PdfAutoPtr<nsKestrum::IPDFFactory> m_factory;
    std::unique_ptr<IAppTheme> m_theme;
    QList<MainWindow*> m_mainWindows;
    qint32 m_documentIdCounter = 0;
    std::unique_ptr<InstanceMarker> m_instanceMarker;
};

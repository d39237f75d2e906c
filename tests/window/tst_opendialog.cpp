// The open-file dialog of the window, the home page and the file menu.
#include "../widgets/WidgetTestSupport.h"

#include "app/AppSettings.h"
#include "window/OpenDocumentDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

class OpenDialogTest : public QObject {
    Q_OBJECT

private slots:
    void startFolder_data();
    void startFolder();
    void remembersTheChosenFolder();
};

void OpenDialogTest::startFolder_data()
{
    QTest::addColumn<QString>("recent");
    QTest::addColumn<bool>("documentsExist");
    QTest::addColumn<QString>("expected");

    // Folders relative to the home folder; the current folder never plays a part.
    QTest::newRow("first start") << QString() << false << QString();
    // The rows follow the order of choice: the last folder if it still exists, then Documents,
    // then the home folder itself, written as an empty expected path.
    QTest::newRow("first start with documents") << QString() << true << "Documents";
    QTest::newRow("last folder") << "papers" << true << "papers";
    QTest::newRow("last folder gone") << "gone" << true << "Documents";
}

void OpenDialogTest::startFolder()
{
    QFETCH(QString, recent);
    QFETCH(bool, documentsExist);
    QFETCH(QString, expected);

    const QDir home = QDir::home();
    // Each row sets up its own folders, so Documents is deleted with its contents and made again
    // only where the row wants it. The home folder must be one the test may change like this.
    QDir(home.filePath("Documents")).removeRecursively();
    if (documentsExist)
        QVERIFY(home.mkpath("Documents"));
    QVERIFY(home.mkpath("papers"));
    // No recent folder is stored as an empty string, because filePath() of an empty name would
    // give the home folder instead.
    AppSettings::instance()->setWorkingSection({recent.isEmpty() ? QString() : home.filePath(recent), QString()});

    // cleanPath removes the trailing slash that an empty expected name leaves behind.
    const QString start = QDir::cleanPath(home.filePath(expected));
    QCOMPARE(openDialogStartFolder(), start);

    QString title;
    QString shown;
    QStringList filters;
    // Set up before the call below, which returns only when the dialog is answered. The values are
    // copied out here, while the dialog still exists.
    whenModalShown<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        shown = dialog->directory().absolutePath();
        filters = dialog->nameFilters();
        dialog->reject();
    });
    QCOMPARE(chooseDocumentsToOpen(nullptr), QStringList());
    QCOMPARE(title, QStringLiteral("打开文档"));
    QCOMPARE(filters, QStringList({"PDF/OFD文件(*.ofd *.pdf)", "PDF文件(*.pdf)", "OFD文件(*.ofd)"}));
    QCOMPARE(shown, start);
    // A cancelled dialog remembers nothing.
    QCOMPARE(AppSettings::instance()->workingSection().recentFolder,
             recent.isEmpty() ? QString() : home.filePath(recent));
}

void OpenDialogTest::remembersTheChosenFolder()
{
    const QDir home = QDir::home();
    QVERIFY(home.mkpath("reports"));
    QFile file(home.filePath("reports/a.ofd"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file is empty; the dialog only needs it to exist under that name.
    file.close();

    whenModalShown<QFileDialog>([&](QFileDialog* dialog) {
        // As typed into the name field (selectFile leaves a focused field alone).
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(home.filePath("reports/a.ofd"));
        // Queued, so that the dialog closes after this handler has returned.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        // Should the answer not be taken, the test fails instead of waiting for ever.
        QTimer::singleShot(5000, dialog, [dialog] { dialog->reject(); });
    });
    QCOMPARE(chooseDocumentsToOpen(nullptr), QStringList({home.filePath("reports/a.ofd")}));
    // What is remembered is the folder of the chosen file, not the file, and the next dialog
    // starts there.
    QCOMPARE(AppSettings::instance()->workingSection().recentFolder, home.filePath("reports"));
    QCOMPARE(openDialogStartFolder(), home.filePath("reports"));
}

QTEST_MAIN(OpenDialogTest)
#include "tst_opendialog.moc"

#pragma once

#include "plugin/QtNPKit.h"
#include "window/MainWindow.h"

#include <QPointer>

class DisplayController;
class DocumentDetail;
class QIODevice;
class QUrl;

namespace lexvane {
namespace plugin {

// The window of one plug-in instance: the desktop window shell, driven by the embedding page's
// scripts. Only pages whose origin the user's plug-in configuration lists may drive it; any
// other page gets each operation's no-document result.
class MainWindow : public ::MainWindow, public QtNPBindable {
    Q_OBJECT
    Q_CLASSINFO("ClassID", "{5d79afde-9334-11ea-8851-b7f03f7f646d}")
    Q_CLASSINFO("InterfaceID", "{5e9fc628-9334-11ea-b449-b744e5c0e86a}")
    Q_CLASSINFO("EventsID", "{5f8a1bc4-9334-11ea-9d2f-ab5ff6e54a27}")
    Q_CLASSINFO("MIME", "application/ofd:ofd:OFD Plugin")

public:
    explicit MainWindow(QWidget* parent);
    ~MainWindow() override;

public slots:
    QString getPluginVersion() const override;
    bool openFile(QString strURL, bool readOnly = false) override;
    bool saveFile(QString strURL) override;
    bool closeFile() override;
    void setCompositeVisible(QString CompName, bool bVisible) override;
    void setCompositeEnable(QString CompName, bool bEnable) override;
    void setViewPreference(QString key, QString val) override;
    void setZoomRadio(float zoomValue) override;
    float getZoomRadio() const override;
    bool setUserName(QString userName) override;
    QString getUserName() const override;
    void setSealId(QString sealId) override;
    void setMetaData(QString id, QString val) override;
    QString getMetaData(QString id) const override;
    void setLogSvrURL(QString url) override;
    void addTrackInfo(QString xmlParam) override;
    void clearTrackInfo() override;
    QString getTaggedText(QString tagId) const override;
    QString getLogFilePath() const override;
    void searchByKeyWord(QString keyWord) override;
    void setDisPlayMode(int pageMode) override;
    void setZoomMode(int scaleMode) override;
    int getCurPageIndex() override;
    int getPageCount() override;
    void gotoPage(int index) override;
    void printFile(QString docName, bool bGray) override;
    // The deferred half of printFile: the document that became active after the open.
    void onPrintFile(DocumentDetail* detail);
    void sign() override;
    void verifyAll(int onLine) override;
    int countSignatures() override;

public:
    // A document the browser streamed for an allowed page from an allowed origin is opened.
    bool readData(QIODevice* source, const QString& format) override;
    bool forwardsSignals() const override { return scriptAllowed(); }
    // Streams of an allowed page from an allowed origin only.
    bool acceptsStream(const QString& url, const QString& format) const override;
    // Whether a print request waits for the document its open makes active.
    bool isPrintRequestWaiting() const { return m_printWaiting; }
    // Downloads and uploads stop, and no call goes on after what it waited for.
    void instanceEnded() override;
    // A document with unsaved changes is asked about.
    bool asksWhenFreed() override { return closingAsks(); }
    // The documents go unsaved; their edits stay in their journals for the next start.
    void askNothingMore() override { leaveDocumentsUnasked(); }

protected:
    // Once the instance ended, the question stands on its own.
    void placeClosingQuestion(QWidget* question) override;

private:
    class AskingScope;

    // Whether a call may close, open or save documents (a save under a new name replaces the
    // pages) now: not while a question or dialog waits (a call's of the page or one the user
    // answers), whose document must stay as it was asked about.
    bool mayChangeDocuments() const;
    // Whether the document is still one of the window's.
    bool holds(const QPointer<DocumentDetail>& document) const;
    // A note that does not hold up the page's call.
    void showNote(const QString& text);
    // Whether the calling page's origin is one the user allowed.
    bool scriptAllowed() const;
    // The active document, for an allowed page only.
    DocumentDetail* scriptDocument() const;
    DisplayController* scriptController() const;
    // A remote place the plug-in may exchange documents with: an allowed origin, over HTTPS or
    // to this machine.
    static bool isReachable(const QUrl& url);
    void showDocument(const QString& path, bool readOnly);
    // Posts the file as saveFile does, with its progress shown; fails, telling the user, once
    // the server takes nothing of it for the configured time.
    bool upload(const QUrl& url, const QString& path);
    // Ends the print request that waits for its document.
    void endPrintRequest();
    // The print dialog for every page of the document, grey or in colour, run modally.
    static void showPrintDialog(DocumentDetail* document, bool gray, QWidget* parent);

    // The grey flag of the print request waiting for its document.
    bool m_grayPrint = true;
    bool m_printWaiting = false;
    // Calls of the page waiting in a question or dialog.
    int m_asking = 0;
    // Lives while the instance serves its page: it goes when the instance ends, and with the
    // window. What waits in a loop holds a QPointer to it and checks it after.
    QObject* m_serving = nullptr;
};

} // namespace plugin
} // namespace lexvane

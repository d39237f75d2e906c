#pragma once

// The plug-in kit: turns the browser's calls into Qt objects. One instance record per plug-in
// instance, a factory that makes the scriptable window for a MIME type, the embedding of that
// window into the browser's native window, and the script bridge that calls its slots by name.

#include "plugin/PluginApi.h"

#include <QByteArray>
#include <QMap>
#include <QMetaClassInfo>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

class QIODevice;
class QWidget;
class QWindow;
class QtNPBindable;

namespace qtnp {
class WindowLife;
}

// One plug-in instance, attached to the browser's handle as its pdata.
struct QtNPInstance {
    NPP npp = nullptr;
    int16_t fMode = 0;
    QString mimetype;
    QByteArray htmlID;
    // The window; null once it is gone, whoever ended it.
    QPointer<QObject> qt_object;
    // The signal forwarder, the record's own.
    QObject* filter = nullptr;
    QMap<QByteArray, QVariant> parameters;
    void* window = nullptr;
    QPointer<QWidget> container;
    QWindow* foreignWindow = nullptr;
    // The page's scripting object of the instance; the record holds one reference.
    NPObject* scriptObject = nullptr;
    // Follows the window from its making to its end.
    qtnp::WindowLife* life = nullptr;

    // The window seen through its scriptable interface; null without a window.
    QtNPBindable* bindable() const;
};

class QtNPFactory {
public:
    QtNPFactory();
    virtual ~QtNPFactory();

    virtual QStringList mimeTypes() const = 0;
    virtual QObject* createObject(const QString& key) = 0;
    virtual QString pluginName() const = 0;
    virtual QString pluginDescription() const = 0;
};

// The class factory of one scriptable class; its MIME list is the class information "MIME".
template <class T>
class QtNPClass : public QtNPFactory {
public:
    QStringList mimeTypes() const override
    {
        const QMetaObject& meta = T::staticMetaObject;
        const int index = meta.indexOfClassInfo("MIME");
        if (index < 0)
            return {};
        return QString::fromLatin1(meta.classInfo(index).value()).split(QLatin1Char(';'));
    }
    QObject* createObject(const QString& key) override
    {
        for (const QString& entry : mimeTypes()) {
            if (entry.section(QLatin1Char(':'), 0, 0) == key)
                return new T(nullptr);
        }
        return nullptr;
    }
    QString pluginName() const override { return {}; }
    QString pluginDescription() const override { return {}; }
};

// The factory list the browser sees: name, description, MIME list and the class factories.
class QtNPClassList : public QtNPFactory {
public:
    QtNPClassList(const QString& name, const QString& description, QtNPFactory* classFactory);
    ~QtNPClassList() override;

    QStringList mimeTypes() const override { return m_mimeTypes; }
    QObject* createObject(const QString& key) override;
    QString pluginName() const override { return m_name; }
    QString pluginDescription() const override { return m_description; }

private:
    QMap<QString, QtNPFactory*> m_factories;
    QStringList m_mimeTypes;
    QString m_name;
    QString m_description;
    QtNPFactory* m_owned = nullptr;
};

// Base of a scriptable plug-in window. The kit sets the instance when it embeds the window.
// A page reaches only the public slots the window's own class declares whose arguments and
// result are script values; nothing the window inherits is the page's to call.
class QtNPBindable {
public:
    // How a transfer the plug-in asked for ended.
    enum Reason { ReasonDone = 0, ReasonBreak = 1, ReasonError = 2, ReasonUnknown = -1 };

    QtNPBindable();
    virtual ~QtNPBindable();

    // A stream of the browser has arrived whole: source is open for reading at its start, its
    // property "url" is the stream's address. True when the data was taken.
    virtual bool readData(QIODevice* source, const QString& format);
    // The browser ended the transfer that openUrl answered with id.
    virtual void transferComplete(const QString& url, int id, Reason r);
    // Whether the window's signals may reach the embedding page now.
    virtual bool forwardsSignals() const { return true; }
    // Whether a stream of that address and type may be taken at all: asked before any of it is
    // stored. A window that reads no data takes none.
    virtual bool acceptsStream(const QString& url, const QString& format) const;
    // The instance ended: the page reaches the window no more, and what the window waits for on
    // the page's behalf ends. The window itself goes later, once its loops have returned.
    virtual void instanceEnded() {}
    // Whether freeing the ended window would ask its user (about unsaved changes): it is then
    // freed from the event loop, never inside the browser's call.
    virtual bool asksWhenFreed() { return false; }
    // The plug-in shuts down: freeing the ended window asks nothing any more.
    virtual void askNothingMore() {}

    // Asks the browser for the address; the data comes through readData, the end through
    // transferComplete. The request's id, or -1 when the browser cannot.
    int openUrl(const QString& url, const QString& window = QString());

    QtNPInstance* instance() const { return m_instance; }
    void setInstance(QtNPInstance* instance) { m_instance = instance; }

    // The "src" parameter of the embedding element; empty without one.
    QString getSourceFile() const;
    // The origin of the page that embeds the instance, as the browser tells it; empty when the
    // browser does not.
    QString pageOrigin() const;

    virtual QString getPluginVersion() const = 0;
    virtual bool openFile(QString strURL, bool readOnly) = 0;
    virtual bool saveFile(QString strURL) = 0;
    virtual bool closeFile() = 0;
    virtual void setCompositeVisible(QString CompName, bool bVisible) = 0;
    virtual void setCompositeEnable(QString CompName, bool bEnable) = 0;
    virtual void setViewPreference(QString key, QString val) = 0;
    virtual void setZoomRadio(float zoomValue) = 0;
    virtual float getZoomRadio() const = 0;
    virtual bool setUserName(QString userName) = 0;
    virtual QString getUserName() const = 0;
    virtual void setSealId(QString sealId) = 0;
    virtual void setMetaData(QString id, QString val) = 0;
    virtual QString getMetaData(QString id) const = 0;
    virtual void setLogSvrURL(QString url) = 0;
    virtual void addTrackInfo(QString xmlParam) = 0;
    virtual void clearTrackInfo() = 0;
    virtual QString getTaggedText(QString tagId) const = 0;
    virtual QString getLogFilePath() const = 0;
    virtual void searchByKeyWord(QString keyWord) = 0;
    virtual void setDisPlayMode(int pageMode) = 0;
    virtual void setZoomMode(int scaleMode) = 0;
    virtual int getCurPageIndex() = 0;
    virtual int getPageCount() = 0;
    virtual void gotoPage(int index) = 0;
    virtual void printFile(QString docName, bool bGray) = 0;
    virtual void sign() = 0;
    virtual void verifyAll(int onLine) = 0;
    virtual int countSignatures() = 0;

private:
    QtNPInstance* m_instance = nullptr;
};

// Made by the plug-in: the factory list (called once, on first use of qtNPFactory).
QtNPFactory* qtns_instantiate();
QtNPFactory* qtNPFactory();

// Creates the application object when the process has none, and the instance's container.
void qtns_initialize(QtNPInstance* instance);
// Deletes the instance's container.
void qtns_destroy(QtNPInstance* instance);
// Deletes every container, frees the ended windows whose loops have returned (asking nothing
// more), releases what the process set up once no window is left, and deletes the application
// object when the plug-in made it and no widget is left.
void qtns_shutdown();


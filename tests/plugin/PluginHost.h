#pragma once

// A browser in miniature: loads the plug-in library, hands it the browser's whole function
// table, creates instances in a native X window of its own and calls the scriptable window's
// methods through the page's scripting objects, on behalf of a page with a given origin.

#include "plugin/PluginApi.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <xcb/xcb.h>

#include <functional>

class PluginHost {
public:
    PluginHost();
    ~PluginHost();

    bool load();
    // Hands the plug-in the browser's table and takes its table, each of the given size.
    NPError initialize(uint16_t version = NP_VERSION_MINOR, bool xembed = true,
                       uint16_t browserSize = sizeof(NPNetscapeFuncs), uint16_t pluginSize = sizeof(NPPluginFuncs));
    const NPPluginFuncs& pluginFuncs() const { return m_funcs; }

    const char* mimeDescription() const { return m_getMime(); }
    QString value(NPPVariable variable) const;
    NPError shutdown() { return m_shutdown(); }

    NPError newInstance(NPP instance, const QList<QPair<QByteArray, QByteArray>>& args = {},
                        const char* mime = "application/ofd");
    NPError setWindow(NPP instance, int width = 1200, int height = 800);
    NPError removeWindow(NPP instance);
    NPError destroy(NPP instance) { return m_funcs.destroy(instance, nullptr); }

    // Calls the scriptable method; an invalid QVariant when the call itself fails.
    QVariant call(NPP instance, const char* name, const QVariantList& args = {});
    // Whether the instance's scripting object says it has the method.
    bool hasMethod(NPP instance, const char* name);
    // Scripting objects the plug-in made that are not yet released.
    static int liveObjects();

    // The origin the next calls come from.
    static void setPageOrigin(const QByteArray& origin);

    // Streams body to the instance as the browser streams a document: in pieces, then ended
    // with the reason. notifyData is the request's value when the plug-in asked for the URL.
    // step runs after the stream is offered and after each piece.
    NPError stream(NPP instance, const QByteArray& url, const QByteArray& mime, const QByteArray& body,
                   NPReason end = NPRES_DONE, void* notifyData = nullptr,
                   const std::function<void()>& step = {});
    void urlNotify(NPP instance, const QByteArray& url, NPReason reason, void* notifyData)
    {
        m_funcs.urlnotify(instance, url.constData(), reason, notifyData);
    }

    // A function call the plug-in made on the page's window.
    struct PageCall {
        QByteArray name;
        QVariantList args;
    };
    static QList<PageCall> pageCalls();
    static void clearPageCalls();
    // The addresses the plug-in asked for, with their values.
    struct UrlRequest {
        QByteArray url;
        void* notifyData = nullptr;
    };
    static QList<UrlRequest> urlRequests();

    unsigned long nativeWindow() const { return m_window; }

private:
    void* m_library = nullptr;
    NPNetscapeFuncs m_browser{};
    NPPluginFuncs m_funcs{};
    NPError (*m_initialize)(NPNetscapeFuncs*, NPPluginFuncs*) = nullptr;
    const char* (*m_getMime)() = nullptr;
    NPError (*m_getValue)(void*, NPPVariable, void*) = nullptr;
    NPError (*m_shutdown)() = nullptr;
    xcb_connection_t* m_connection = nullptr;
    unsigned long m_window = 0;
};

// Writes the user's plug-in configuration: the allowed page origins and log servers, and the
// upload timeout in seconds when one is given.
void writePluginConfig(const QStringList& origins, const QStringList& logServers = {}, double uploadTimeout = 0);

// Track information for addTrackInfo: a text watermark of that text.
QString trackInfo(const QString& text);

// Answers every modal box that opens with the button of that text (closes it without one)
// and records the texts the boxes' labels show (markup rendered as the label renders it), until
// the object is destroyed.
class ModalAnswerer {
public:
    explicit ModalAnswerer(const QString& button = QString());
    ~ModalAnswerer();
    QStringList texts() const;

private:
    struct Private;
    Private* d;
};

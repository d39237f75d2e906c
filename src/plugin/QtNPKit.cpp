/*
 * Carries the browser's plug-in calls to one Qt window and back. NP_Initialize stores the
 * browser's table, NPP_New makes the instance record, and the first NPP_SetWindow with a native
 * handle creates the application, container and window, then embeds them. Streams are asked about,
 * spooled to a temporary file and handed to the window when whole. The record hangs on the
 * instance's pdata, while globals hold the factory, the containers and the instance count. A
 * window's end is handed to a WindowLife, which can outlast the record, so the window is cut off
 * from the record first.
 */
#include "plugin/QtNPKit.h"

#include "app/Application.h"
#include "app/FileUtils.h"
#include "plugin/PluginStartup.h"
#include "plugin/QtNPBrowser.h"
#include "plugin/QtNPWindowLife.h"
#include "widgets/MessageBoxes.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QTemporaryFile>
#include <QWidget>
#include <QWindow>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {

// Made on first use by qtNPFactory and deleted in NP_Shutdown, which resets it so that a later use
// makes a new one.
QtNPFactory* g_factory = nullptr;
// Set when qtns_initialize made the application object; qtns_shutdown leaves a host's own object
// alone.
bool g_ownsApplication = false;
// Stays at 0 or 1, because NPP_New refuses a further instance while one lives.
int g_liveInstances = 0;
// Containers still attached to a record. The entries are QPointers, so one deleted elsewhere reads
// as null in qtns_shutdown instead of dangling.
QList<QPointer<QWidget>> g_containers;

// Longest stream the plug-in takes; a browser streams documents, not disks.
constexpr qint64 kMaxStreamBytes = qint64(1) << 30;

// The plug-in's table must reach the functions the browser calls.
constexpr size_t kRequiredPluginTable = offsetof(NPPluginFuncs, getvalue) + sizeof(void*);

QtNPInstance* recordOf(NPP instance)
{
    // Null for a null handle and again after NPP_Destroy, which clears pdata; callers turn that
    // into an error or do nothing.
    return instance ? static_cast<QtNPInstance*>(instance->pdata) : nullptr;
}

// Widgets need an application object that is a QApplication.
bool hasWidgetApplication()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Ends the window object of the record once. The record lets go of it first, so nothing of
// the page (calls, streams, signals) reaches a window that ends. The window and its container
// then end as one (see WindowLife); the record makes a new container for a window after it.
void endWindowObject(QtNPInstance* record)
{
    // The plain pointer is taken before the record's QPointer is cleared, since the steps below
    // still need the object. It is null if the window is already gone.
    QObject* object = record->qt_object.data();
    record->qt_object.clear();
    qtnp::retargetScriptObject(record);
    delete record->filter;
    record->filter = nullptr;
    // Taking the life out of the record makes a repeated call harmless: it finds life and object
    // null, and deleting null does nothing.
    qtnp::WindowLife* life = std::exchange(record->life, nullptr);
    if (!life) {
        delete object;
        return;
    }
    if (auto* bindable = dynamic_cast<QtNPBindable*>(object)) {
        // The instance goes first, so that during instanceEnded and in loops that return later
        // openUrl answers -1 and pageOrigin is empty, instead of reaching a record that may be
        // deleted.
        bindable->setInstance(nullptr);
        bindable->instanceEnded();
    }
    // From here the container belongs to the life. It leaves the list and the record so that
    // neither qtns_shutdown nor qtns_destroy deletes it under a window whose loops still run.
    g_containers.removeAll(record->container);
    record->container.clear();
    life->end();
}

// Leaves the record without a window when the application draws no widgets or the factory does not
// know the MIME type. NPP_SetWindow then tries again on its next call, because qt_object is still
// null.
void createWindowObject(QtNPInstance* record)
{
    // Makes a container if the record has none, which is the case at first use and after
    // endWindowObject gave the old one away.
    qtns_initialize(record);
    if (!hasWidgetApplication() || !record->container)
        return;
    QObject* object = qtNPFactory()->createObject(record->mimetype);
    if (!object)
        return;
    // Stored before the steps below, because bindable() finds the window through the record.
    record->qt_object = object;
    if (!record->htmlID.isEmpty())
        object->setObjectName(QString::fromLatin1(record->htmlID));
    if (QtNPBindable* bindable = record->bindable())
        bindable->setInstance(record);
    record->filter = qtnp::makeSignalForwarder(record, object);
    qtnp::retargetScriptObject(record);
    if (auto* widget = qobject_cast<QWidget*>(object))
        record->container->layout()->addWidget(widget);
    // Given the container and the window but not the record, so it can go on after NPP_Destroy has
    // deleted the record.
    record->life = new qtnp::WindowLife(record->container, object);
}

// Embeds the container into the browser's native window (XEmbed-style reparenting).
void embed(QtNPInstance* record, const NPWindow* window)
{
    // Null when the host's application draws no widgets; there is then nothing to embed.
    QWidget* container = record->container;
    if (!container)
        return;
    container->setAttribute(Qt::WA_NativeWindow);
    // Called for its effect: it forces the native window into being, without which windowHandle()
    // below could be null.
    container->winId();
    // The wrapper is kept across calls, so a mere resize does not make a new one. NPP_SetWindow
    // drops it when the browser's handle changes.
    if (!record->foreignWindow)
        record->foreignWindow = QWindow::fromWinId(WId(reinterpret_cast<uintptr_t>(window->window)));
    container->windowHandle()->setParent(record->foreignWindow);
    container->setGeometry(0, 0, int(window->width), int(window->height));
    container->show();
}

// One stream on its way in: kept in a private temporary file until it is whole.
struct StreamData {
    // Removes its file from the disk when the StreamData is deleted, however the stream ended.
    QTemporaryFile file;
    QString format;
    QString url;
    // Once set it stays set: further writes are refused and NPP_DestroyStream drops the data.
    bool failed = false;
};

QtNPBindable::Reason reasonOf(NPReason reason)
{
    switch (reason) {
    case NPRES_DONE:
        return QtNPBindable::ReasonDone;
    case NPRES_USER_BREAK:
        return QtNPBindable::ReasonBreak;
    case NPRES_NETWORK_ERR:
        return QtNPBindable::ReasonError;
    default:
        return QtNPBindable::ReasonUnknown;
    }
}

// Shared by all windows, so an id is not reused when a window is replaced. The first request gets
// 1.
int g_lastRequest = 0;

} // namespace

QtNPBindable* QtNPInstance::bindable() const
{
    // A cross cast from QObject to the other base; it is also null for an object that is not a
    // QtNPBindable.
    return dynamic_cast<QtNPBindable*>(qt_object.data());
}

// Factories ----------------------------------------------------------------------------------

QtNPFactory::QtNPFactory() = default;
QtNPFactory::~QtNPFactory() = default;

// Takes ownership of classFactory and registers it under each of its MIME types.
QtNPClassList::QtNPClassList(const QString& name, const QString& description, QtNPFactory* classFactory)
    : m_name(name)
    , m_description(description)
    , m_owned(classFactory)
{
    for (const QString& entry : classFactory->mimeTypes()) {
        m_mimeTypes.append(entry);
        // The key is the part before the first colon: "application/ofd:ofd:OFD Plugin" is stored
        // under "application/ofd", while the browser's list keeps the whole entry.
        m_factories.insert(entry.section(QLatin1Char(':'), 0, 0), classFactory);
    }
}

QtNPClassList::~QtNPClassList()
{
    // The map's values all point to this one factory, so it is deleted here once and not through
    // the map.
    delete m_owned;
}

QObject* QtNPClassList::createObject(const QString& key)
{
    // An unknown MIME type gives a null factory, and so no object.
    QtNPFactory* factory = m_factories.value(key);
    return factory ? factory->createObject(key) : nullptr;
}

QtNPFactory* qtNPFactory()
{
    if (!g_factory)
        g_factory = qtns_instantiate();
    return g_factory;
}

// Bindable -----------------------------------------------------------------------------------

QtNPBindable::QtNPBindable() = default;
QtNPBindable::~QtNPBindable() = default;

bool QtNPBindable::readData(QIODevice*, const QString&)
{
    return false;
}

void QtNPBindable::transferComplete(const QString&, int, Reason) {}

bool QtNPBindable::acceptsStream(const QString&, const QString&) const
{
    return false;
}

int QtNPBindable::openUrl(const QString& url, const QString& window)
{
    const auto geturlnotify = QTNP_BROWSER(geturlnotify);
    if (!m_instance || !geturlnotify || url.isEmpty())
        return -1;
    const int id = ++g_lastRequest;
    // Kept in a variable because the pointer passed below must stay valid during the call. An
    // empty name is passed as null, which makes the browser stream the data to the plug-in instead
    // of loading it into a frame.
    const QByteArray target = window.toUtf8();
    // The id travels as the notify pointer itself, not as an address: request 3 goes out as
    // pointer value 3, and NPP_URLNotify turns it back into 3 for transferComplete. A refused
    // request still uses up its id.
    if (geturlnotify(m_instance->npp, url.toUtf8().constData(), target.isEmpty() ? nullptr : target.constData(),
                     reinterpret_cast<void*>(intptr_t(id)))
        != NPERR_NO_ERROR)
        return -1;
    return id;
}

QString QtNPBindable::getSourceFile() const
{
    if (!m_instance)
        return {};
    // NPP_New stores parameter names in lower case, so an attribute written "SRC" is found here
    // too.
    const QVariant source = m_instance->parameters.value("src");
    return source.canConvert<QString>() ? source.toString() : QString();
}

QString QtNPBindable::pageOrigin() const
{
    const auto getvalue = QTNP_BROWSER(getvalue);
    if (!m_instance || !getvalue)
        return {};
    char* origin = nullptr;
    if (getvalue(m_instance->npp, NPNVdocumentOrigin, &origin) != NPERR_NO_ERROR || !origin)
        return {};
    // The browser allocated the text, so it is copied first and then given back with the browser's
    // own memfree.
    const QString text = QString::fromUtf8(origin);
    if (const auto memfree = QTNP_BROWSER(memfree))
        memfree(origin);
    return text;
}

// Application and containers -----------------------------------------------------------------

void qtns_initialize(QtNPInstance* instance)
{
    // An existing application object, the host's or one left from an earlier start, is used as it
    // is.
    if (!QCoreApplication::instance()) {
        g_ownsApplication = true;
        // The environment keeps pointing at the text, so it lives as long as the process.
        static char glibSetting[] = "QT_NO_THREADED_GLIB=1";
        putenv(glibSetting);
        // Before the application exists, or they have no effect.
        QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
        // QApplication keeps a reference to the count for its whole life.
        static int argc = 0;
        static char* argv[] = {nullptr};
        // Not stored anywhere: QCoreApplication::instance() is the handle through which
        // qtns_shutdown deletes it.
        new Application(argc, argv);
    }
    // A host whose application object draws no widgets gets no window.
    if (instance && !instance->container && hasWidgetApplication()) {
        auto* container = new QWidget;
        auto* layout = new QHBoxLayout(container);
        // Without margins the window fills the whole area the browser gives the plug-in.
        layout->setContentsMargins(0, 0, 0, 0);
        instance->container = container;
        g_containers.append(container);
    }
}

void qtns_destroy(QtNPInstance* instance)
{
    // The container goes before the foreign window, because embed made its native window a child
    // of that one. If endWindowObject gave the container away, the pointer is null here.
    delete instance->container.data();
    instance->container.clear();
    delete instance->foreignWindow;
    instance->foreignWindow = nullptr;
}

void qtns_shutdown()
{
    for (const QPointer<QWidget>& container : qAsConst(g_containers))
        delete container.data();
    g_containers.clear();
    // Ended windows ask nothing more; those whose loops have returned go now. One that has not
    // may still use the services until then.
    qtnp::WindowLife::endAll();
    if (g_liveInstances == 0 && !qtnp::WindowLife::anyPending())
        releasePluginServices();
    if (!g_ownsApplication || !QCoreApplication::instance())
        return;
    // With a top-level widget left, the application stays and g_ownsApplication remains set, so a
    // later shutdown can still delete it.
    if (!QApplication::topLevelWidgets().isEmpty())
        return;
    delete QCoreApplication::instance();
    g_ownsApplication = false;
}

// Entry points -------------------------------------------------------------------------------

extern "C" {

NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs)
{
    // The caller's size says how much of the table it has; the browser reads what fits.
    if (!pluginFuncs || pluginFuncs->size < kRequiredPluginTable)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    const size_t size = pluginFuncs->size;
    // Writes an entry only if it lies wholly inside the caller's table. A table ending right after
    // getvalue passes the check above, but setvalue lies beyond it and is skipped.
    const auto fill = [pluginFuncs, size](auto NPPluginFuncs::*member, size_t offset, auto function) {
        if (size >= offset + sizeof(void*))
            pluginFuncs->*member = function;
    };
#define QTNP_FILL(member, function) fill(&NPPluginFuncs::member, offsetof(NPPluginFuncs, member), function)
    // Major version in the high byte, minor in the low one: 1 and 2 would give 0x0102.
    // NP_Initialize takes the browser's version apart the same way.
    pluginFuncs->version = uint16_t((NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR);
    QTNP_FILL(newp, NPP_New);
    QTNP_FILL(destroy, NPP_Destroy);
    QTNP_FILL(setwindow, NPP_SetWindow);
    QTNP_FILL(newstream, NPP_NewStream);
    QTNP_FILL(destroystream, NPP_DestroyStream);
    QTNP_FILL(asfile, NPP_StreamAsFile);
    QTNP_FILL(writeready, NPP_WriteReady);
    QTNP_FILL(write, NPP_Write);
    QTNP_FILL(print, NPP_Print);
    QTNP_FILL(event, NPP_HandleEvent);
    QTNP_FILL(urlnotify, NPP_URLNotify);
    QTNP_FILL(javaClass, static_cast<void*>(nullptr));
    QTNP_FILL(getvalue, NPP_GetValue);
    QTNP_FILL(setvalue, NPP_SetValue);
#undef QTNP_FILL
    return NPERR_NO_ERROR;
}

NPError NP_Initialize(NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs)
{
    if (!browserFuncs)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    // Only a higher major version is refused; a differing minor version is accepted.
    if ((browserFuncs->version >> 8) > NP_VERSION_MAJOR)
        return NPERR_INCOMPATIBLE_VERSION_ERROR;
    // A table without the scripting and memory functions is of a browser the kit cannot serve.
    if (browserFuncs->size < qtnp::kRequiredBrowserTable)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    // Asked with a null instance, as the question concerns the browser itself and no instance
    // exists yet.
    NPBool xembed = false;
    if (!browserFuncs->getvalue || browserFuncs->getvalue(nullptr, NPNVSupportsXEmbedBool, &xembed) != NPERR_NO_ERROR
        || !xembed)
        return NPERR_INCOMPATIBLE_VERSION_ERROR;
    if (pluginFuncs) {
        const NPError filled = NP_GetEntryPoints(pluginFuncs);
        if (filled != NPERR_NO_ERROR)
            return filled;
    }
    // Stored last, so a refused start leaves the kit's table unchanged.
    qtnp::setBrowser(browserFuncs);
    return NPERR_NO_ERROR;
}

const char* NP_GetMIMEDescription(void)
{
    // Static, so the returned pointer outlives the call; it holds until the next call replaces the
    // text.
    static QByteArray description;
    description = qtNPFactory()->mimeTypes().join(QLatin1Char(';')).toLocal8Bit();
    return description.constData();
}

NPError NP_GetValue(void*, NPPVariable variable, void* value)
{
    if (!value)
        return NPERR_INVALID_PARAM;
    // These keep the returned texts alive after the call, each until the same variable is asked
    // for again.
    static QByteArray name;
    static QByteArray description;
    switch (variable) {
    case NPPVpluginNameString:
        name = qtNPFactory()->pluginName().toLocal8Bit();
        *static_cast<const char**>(value) = name.constData();
        return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
        description = qtNPFactory()->pluginDescription().toLocal8Bit();
        *static_cast<const char**>(value) = description.constData();
        return NPERR_NO_ERROR;
    case NPPVpluginNeedsXEmbed:
        *static_cast<NPBool*>(value) = true;
        return NPERR_NO_ERROR;
    default:
        return NPERR_GENERIC_ERROR;
    }
}

NPError NP_Shutdown(void)
{
    qtnp::WindowLife::noteHostCall();
    delete g_factory;
    g_factory = nullptr;
    qtns_shutdown();
    // Cleared last, since windows ending in qtns_shutdown may still look up browser functions;
    // after this the lookups give null.
    qtnp::setBrowser(nullptr);
    return NPERR_NO_ERROR;
}

// Only records what the page's element says. The window waits for NPP_SetWindow, which brings the
// native handle to embed it in.
NPError NPP_New(NPMIMEType type, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[], NPSavedData*)
{
    qtnp::WindowLife::noteHostCall();
    if (g_liveInstances > 0) {
        // Before the first window the application may not exist yet: a box then would end the
        // whole process, so the refusal goes without one.
        if (hasWidgetApplication())
            WarningMessageBox::warning(QObject::tr("提示"), QObject::tr("由于插件限制，请在已打开标签页打开多文档"),
                                       QObject::tr("确定"));
        return NPERR_INVALID_URL;
    }
    if (!instance)
        return NPERR_INVALID_INSTANCE_ERROR;
    auto* record = new QtNPInstance;
    instance->pdata = record;
    ++g_liveInstances;
    record->npp = instance;
    record->fMode = int16_t(mode);
    record->mimetype = QString::fromLatin1(type ? type : "");
    for (int i = 0; i < argc && argn && argv; ++i) {
        if (!argn[i])
            continue;
        // Lower case gives later lookups one spelling. If a name occurs twice, the last value
        // replaces the earlier one.
        const QByteArray name = QByteArray(argn[i]).toLower();
        const QByteArray value = argv[i] ? QByteArray(argv[i]) : QByteArray();
        if (name == "id")
            record->htmlID = value;
        record->parameters.insert(name, QString::fromUtf8(value));
    }
    return NPERR_NO_ERROR;
}

// The order matters: the window is detached while the record still exists, then the scripting
// object lets go of the record, then what is left of the container and wrapper goes, and the
// record last.
NPError NPP_Destroy(NPP instance, NPSavedData**)
{
    qtnp::WindowLife::noteHostCall();
    QtNPInstance* record = recordOf(instance);
    if (!record)
        return NPERR_INVALID_INSTANCE_ERROR;
    endWindowObject(record);
    qtnp::releaseScriptObject(record);
    g_containers.removeAll(record->container);
    qtns_destroy(record);
    delete record;
    g_liveInstances = 0;
    // Later calls with this handle find no record and are refused or ignored.
    instance->pdata = nullptr;
    return NPERR_NO_ERROR;
}

// Handles three cases: no native window ends ours, a new handle or a missing window makes a new
// one, and an unchanged handle with a live window just passes the new size to embed.
NPError NPP_SetWindow(NPP instance, NPWindow* window)
{
    qtnp::WindowLife::noteHostCall();
    QtNPInstance* record = recordOf(instance);
    if (!record)
        return NPERR_INVALID_INSTANCE_ERROR;
    if (!window || !window->window) {
        endWindowObject(record);
        // Makes the next real handle count as changed, so the old foreign wrapper is dropped then.
        record->window = nullptr;
        return NPERR_NO_ERROR;
    }
    // The second condition covers a window that has gone by itself: it is made anew in the same
    // native window, and the wrapper is kept.
    if (window->window != record->window || !record->qt_object) {
        endWindowObject(record);
        if (window->window != record->window) {
            delete record->foreignWindow;
            record->foreignWindow = nullptr;
        }
        record->window = window->window;
        createWindowObject(record);
    }
    embed(record, window);
    return NPERR_NO_ERROR;
}

NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value)
{
    if (variable != NPPVpluginScriptableNPObject)
        return NP_GetValue(nullptr, variable, value);
    QtNPInstance* record = recordOf(instance);
    if (!record || !value)
        return NPERR_INVALID_INSTANCE_ERROR;
    // The reference that comes with the object passes to the browser, so it is not released here.
    NPObject* object = qtnp::scriptObject(record);
    if (!object)
        return NPERR_GENERIC_ERROR;
    *static_cast<NPObject**>(value) = object;
    return NPERR_NO_ERROR;
}

NPError NPP_SetValue(NPP, NPNVariable, void*)
{
    return NPERR_GENERIC_ERROR;
}

NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool, uint16_t* stype)
{
    QtNPInstance* record = recordOf(instance);
    if (!record || !stream)
        return NPERR_INVALID_INSTANCE_ERROR;
    const QString format = QString::fromLatin1(type ? type : "");
    const QString url = QString::fromUtf8(stream->url ? stream->url : "");
    // Asked before anything is stored: a stream the window would not take never reaches the disk.
    QtNPBindable* bindable = record->bindable();
    if (!bindable || !bindable->acceptsStream(url, format))
        return NPERR_GENERIC_ERROR;
    // An empty folder name means there is no place to store the stream, so it is refused.
    const QString folder = downloadTempDir(QString());
    if (folder.isEmpty())
        return NPERR_GENERIC_ERROR;
    auto* data = new StreamData;
    data->file.setFileTemplate(folder + QStringLiteral("st-XXXXXX"));
    if (!data->file.open()) {
        delete data;
        return NPERR_GENERIC_ERROR;
    }
    data->format = format;
    data->url = url;
    // Set only once the file is open. The stream owns the data from here until NPP_DestroyStream
    // takes it back.
    stream->pdata = data;
    if (stype)
        *stype = NP_NORMAL;
    return NPERR_NO_ERROR;
}

int32_t NPP_WriteReady(NPP, NPStream* stream)
{
    auto* data = stream ? static_cast<StreamData*>(stream->pdata) : nullptr;
    // Offers 1048576 bytes at a time; this is no total limit, which NPP_Write checks. A failed or
    // unknown stream gets -1.
    return data && !data->failed ? 1 << 20 : -1;
}

// The offset is ignored: chunks are appended in the order they arrive.
int32_t NPP_Write(NPP, NPStream* stream, int32_t, int32_t len, void* buffer)
{
    auto* data = stream ? static_cast<StreamData*>(stream->pdata) : nullptr;
    if (!data || data->failed || len < 0 || (len > 0 && !buffer))
        return -1;
    // The sum is 64-bit, so it cannot overflow. With 1073741000 bytes stored, 824 more reach the
    // limit of 1073741824 exactly and are taken, while 825 fail the stream. A short write, as on a
    // full disk, fails it too.
    if (data->file.size() + len > kMaxStreamBytes || data->file.write(static_cast<const char*>(buffer), len) != len) {
        data->failed = true;
        return -1;
    }
    return len;
}

NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason)
{
    if (!stream)
        return NPERR_INVALID_PARAM;
    // Owns the data from here, so each return below frees it and removes the temporary file.
    std::unique_ptr<StreamData> data(static_cast<StreamData*>(stream->pdata));
    stream->pdata = nullptr;
    QtNPInstance* record = recordOf(instance);
    // Looked up anew, because the window that accepted the stream may have ended or been replaced
    // since.
    QtNPBindable* bindable = record ? record->bindable() : nullptr;
    // An interrupted, failed or ownerless stream is dropped without an error, and the window never
    // sees part of a document.
    if (!data || reason != NPRES_DONE || data->failed || !bindable)
        return NPERR_NO_ERROR;
    // Writes are buffered and leave the position at the end; readData is promised complete data,
    // open at its start.
    if (!data->file.flush() || !data->file.seek(0))
        return NPERR_GENERIC_ERROR;
    data->file.setProperty("url", data->url);
    // The file is deleted when this function returns, so readData must take what it needs before
    // it returns. Its result does not change the answer to the browser.
    bindable->readData(&data->file, data->format);
    return NPERR_NO_ERROR;
}

// Streams are taken as they come (NP_NORMAL), never as files.
void NPP_StreamAsFile(NPP, NPStream*, const char*) {}

// The window prints through its own dialog; the browser's printing draws nothing of it.
void NPP_Print(NPP, NPPrint*) {}

// A windowed plug-in gets its events from its own window.
int16_t NPP_HandleEvent(NPP, void*)
{
    return 0;
}

void NPP_URLNotify(NPP instance, const char* url, NPReason reason, void* notifyData)
{
    QtNPInstance* record = recordOf(instance);
    // If the window has ended since its request, the notice is dropped.
    if (QtNPBindable* bindable = record ? record->bindable() : nullptr)
        bindable->transferComplete(QString::fromUtf8(url ? url : ""), int(reinterpret_cast<intptr_t>(notifyData)),
                                   reasonOf(reason));
}

} // extern "C"

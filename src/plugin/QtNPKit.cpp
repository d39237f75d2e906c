#include "plugin/QtNPKit.h"

#include "app/Application.h"
#include "app/FileUtils.h"
#include "widgets/MessageBoxes.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMetaMethod>
#include <QPointer>
#include <QTemporaryFile>
#include <QWidget>
#include <QWindow>

#include <cstddef>
#include <memory>
#include <cstdlib>
#include <cstring>

namespace {

NPNetscapeFuncs* g_browser = nullptr;
QtNPFactory* g_factory = nullptr;
bool g_ownsApplication = false;
int g_liveInstances = 0;
QList<QPointer<QWidget>> g_containers;

// Refuses every call with a major version other than 0.
bool compatible(uint16_t version)
{
    return (version >> 8) == 0;
}

// Whether the browser's table reaches the function at that offset.
template <typename F>
F browserFunction(F NPNetscapeFuncs::*member, size_t offset)
{
    if (!g_browser || g_browser->size < offset + sizeof(F))
        return nullptr;
    return g_browser->*member;
}
#define BROWSER_FUNCTION(name) browserFunction(&NPNetscapeFuncs::name, offsetof(NPNetscapeFuncs, name))

// Longest stream the plug-in takes; a browser streams documents, not disks.
constexpr qint64 kMaxStreamBytes = qint64(1) << 30;

QtNPInstance* recordOf(NPP instance)
{
    return instance ? static_cast<QtNPInstance*>(instance->pdata) : nullptr;
}

QObject* makeSignalForwarder(QtNPInstance* record, QObject* target);

// Destroys the window object of the record once; the bindable is the same object. The
// forwarder goes first: the window's tear-down emits signals no page may see.
void destroyWindowObject(QtNPInstance* record)
{
    delete record->filter;
    record->filter = nullptr;
    delete record->qt_object;
    record->qt_object = nullptr;
    record->bindable = nullptr;
}

void createWindowObject(QtNPInstance* record)
{
    qtns_initialize(record);
    QObject* object = qtNPFactory()->createObject(record->mimetype);
    if (!object)
        return;
    record->qt_object = object;
    if (!record->htmlID.isEmpty())
        object->setObjectName(QString::fromLatin1(record->htmlID));
    record->bindable = dynamic_cast<QtNPBindable*>(object);
    if (record->bindable)
        record->bindable->setInstance(record);
    record->filter = makeSignalForwarder(record, object);
    if (auto* widget = qobject_cast<QWidget*>(object))
        record->container->layout()->addWidget(widget);
}

// Embeds the container into the browser's native window (XEmbed-style reparenting).
void embed(QtNPInstance* record, const NPWindow* window)
{
    QWidget* container = record->container;
    if (!container)
        return;
    container->setAttribute(Qt::WA_NativeWindow);
    container->winId();
    if (!record->foreignWindow)
        record->foreignWindow = QWindow::fromWinId(WId(window->window));
    container->windowHandle()->setParent(record->foreignWindow);
    container->setGeometry(0, 0, int(window->width), int(window->height));
    container->show();
}

// Script bridge ------------------------------------------------------------------------------

struct ScriptObject {
    NPObject base;
    QPointer<QObject> target;
};

// The types a page script and the window exchange.
bool scriptableType(int type)
{
    return type == QMetaType::Bool || type == QMetaType::Int || type == QMetaType::Double || type == QMetaType::Float
        || type == QMetaType::QString;
}

QVariant fromScript(const NPVariant& value)
{
    switch (value.type) {
    case NPVariantType_Bool:
        return value.value.boolValue;
    case NPVariantType_Int32:
        return value.value.intValue;
    case NPVariantType_Double:
        return value.value.doubleValue;
    case NPVariantType_String:
        return QString::fromUtf8(value.value.stringValue.UTF8Characters, int(value.value.stringValue.UTF8Length));
    default:
        return {};
    }
}

void toScript(const QVariant& value, NPVariant* result)
{
    result->type = NPVariantType_Void;
    switch (value.userType()) {
    case QMetaType::Bool:
        result->type = NPVariantType_Bool;
        result->value.boolValue = value.toBool();
        break;
    case QMetaType::Int:
        result->type = NPVariantType_Int32;
        result->value.intValue = value.toInt();
        break;
    case QMetaType::Float:
    case QMetaType::Double:
        result->type = NPVariantType_Double;
        result->value.doubleValue = value.toDouble();
        break;
    case QMetaType::QString: {
        const QByteArray text = value.toString().toUtf8();
        auto* copy = static_cast<char*>(std::malloc(size_t(text.size()) + 1));
        if (!copy)
            break;
        std::memcpy(copy, text.constData(), size_t(text.size()) + 1);
        result->type = NPVariantType_String;
        result->value.stringValue = {copy, uint32_t(text.size())};
        break;
    }
    default:
        break;
    }
}

// The public slot of that name taking argCount arguments; -1 when there is none.
int scriptMethod(const QObject* target, const char* name, int argCount)
{
    const QMetaObject* meta = target->metaObject();
    for (int i = meta->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Public
            && method.name() == name && (argCount < 0 || method.parameterCount() == argCount))
            return i;
    }
    return -1;
}

bool scriptHasMethod(NPObject* object, const char* name)
{
    auto* script = reinterpret_cast<ScriptObject*>(object);
    return name && script->target && scriptMethod(script->target, name, -1) >= 0;
}

bool scriptInvoke(NPObject* object, const char* name, const NPVariant* args, uint32_t argCount, NPVariant* result)
{
    auto* script = reinterpret_cast<ScriptObject*>(object);
    if (result)
        result->type = NPVariantType_Void;
    if (!name || !script->target || argCount > 10)
        return false;
    const int index = scriptMethod(script->target, name, int(argCount));
    if (index < 0)
        return false;
    const QMetaMethod method = script->target->metaObject()->method(index);
    QVariant values[10];
    QGenericArgument arguments[10];
    for (uint32_t i = 0; i < argCount; ++i) {
        const int type = method.parameterType(int(i));
        values[i] = fromScript(args[i]);
        if (!scriptableType(type) || !values[i].convert(type))
            return false;
        arguments[i] = QGenericArgument(QMetaType::typeName(type), values[i].constData());
    }
    QVariant returned;
    QGenericReturnArgument returnArgument;
    if (method.returnType() != QMetaType::Void) {
        returned = QVariant(method.returnType(), nullptr);
        returnArgument = QGenericReturnArgument(method.typeName(), returned.data());
    }
    if (!method.invoke(script->target, Qt::DirectConnection, returnArgument, arguments[0], arguments[1],
                       arguments[2], arguments[3], arguments[4], arguments[5], arguments[6], arguments[7],
                       arguments[8], arguments[9]))
        return false;
    if (result)
        toScript(returned, result);
    return true;
}

void scriptRelease(NPObject* object)
{
    delete reinterpret_cast<ScriptObject*>(object);
}

NPClass g_scriptClass = {1, scriptHasMethod, scriptInvoke, scriptRelease};

// Signals to the page -------------------------------------------------------------------------

bool scriptableSignal(const QMetaMethod& method)
{
    if (method.methodType() != QMetaMethod::Signal || method.access() != QMetaMethod::Public)
        return false;
    for (int i = 0; i < method.parameterCount(); ++i) {
        if (!scriptableType(method.parameterType(i)))
            return false;
    }
    return true;
}

// Hands the window's signals to the embedding page: each public signal whose arguments are
// script values calls the page's function of the signal's name, prefixed with the element's id
// and "_" when the element has one. The page's answer is not used.
class SignalForwarder : public QObject {
public:
    SignalForwarder(QtNPInstance* record, QObject* target)
        : m_record(record)
    {
        const QMetaObject* meta = target->metaObject();
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            // Each signal reaches this object as a method past QObject's own.
            if (scriptableSignal(method)
                && QMetaObject::connect(target, i, this, QObject::staticMetaObject.methodCount() + m_signals.size()))
                m_signals.append(method);
        }
    }

    int qt_metacall(QMetaObject::Call call, int id, void** args) override
    {
        id = QObject::qt_metacall(call, id, args);
        if (id < 0 || call != QMetaObject::InvokeMetaMethod)
            return id;
        if (id < m_signals.size())
            forward(m_signals.at(id), args);
        return -1;
    }

private:
    void forward(const QMetaMethod& signal, void** args) const
    {
        QtNPBindable* bindable = m_record->bindable;
        const auto getvalue = BROWSER_FUNCTION(getvalue);
        const auto invoke = BROWSER_FUNCTION(invoke);
        if (!bindable || !bindable->forwardsSignals() || !getvalue || !invoke)
            return;
        NPObject* page = nullptr;
        if (getvalue(m_record->npp, NPNVWindowNPObject, &page) != NPERR_NO_ERROR || !page)
            return;
        QByteArray name = signal.name();
        if (!m_record->htmlID.isEmpty())
            name.prepend(m_record->htmlID + '_');
        QVector<NPVariant> values(signal.parameterCount());
        for (int i = 0; i < values.size(); ++i)
            toScript(QVariant(signal.parameterType(i), args[i + 1]), &values[i]);
        const auto releaseValue = BROWSER_FUNCTION(releasevariantvalue);
        const auto releaseObject = BROWSER_FUNCTION(releaseobject);
        // The page may end the instance from its function: nothing of it is used afterwards.
        NPVariant result{};
        if (invoke(m_record->npp, page, name.constData(), values.constData(), uint32_t(values.size()), &result)
            && releaseValue)
            releaseValue(&result);
        for (const NPVariant& value : qAsConst(values)) {
            if (value.type == NPVariantType_String)
                std::free(const_cast<char*>(value.value.stringValue.UTF8Characters));
        }
        if (releaseObject)
            releaseObject(page);
    }

    QtNPInstance* m_record;
    QVector<QMetaMethod> m_signals;
};

QObject* makeSignalForwarder(QtNPInstance* record, QObject* target)
{
    return new SignalForwarder(record, target);
}

// Streams -------------------------------------------------------------------------------------

// One stream on its way in: kept in a private temporary file until it is whole.
struct StreamData {
    QTemporaryFile file;
    QString format;
    QString url;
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

int g_lastRequest = 0;

} // namespace

// Factories ----------------------------------------------------------------------------------

QtNPFactory::QtNPFactory() = default;
QtNPFactory::~QtNPFactory() = default;

QtNPClassList::QtNPClassList(const QString& name, const QString& description, QtNPFactory* classFactory)
    : m_name(name)
    , m_description(description)
    , m_owned(classFactory)
{
    for (const QString& entry : classFactory->mimeTypes()) {
        m_mimeTypes.append(entry);
        m_factories.insert(entry.section(QLatin1Char(':'), 0, 0), classFactory);
    }
}

QtNPClassList::~QtNPClassList()
{
    delete m_owned;
}

QObject* QtNPClassList::createObject(const QString& key)
{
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

int QtNPBindable::openUrl(const QString& url, const QString& window)
{
    const auto geturlnotify = BROWSER_FUNCTION(geturlnotify);
    if (!m_instance || !geturlnotify || url.isEmpty())
        return -1;
    const int id = ++g_lastRequest;
    const QByteArray target = window.toUtf8();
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
    const QVariant source = m_instance->parameters.value("src");
    return source.canConvert<QString>() ? source.toString() : QString();
}

QString QtNPBindable::pageOrigin() const
{
    if (!m_instance || !g_browser || !g_browser->getvalue)
        return {};
    char* origin = nullptr;
    if (g_browser->getvalue(m_instance->npp, NPNVdocumentOrigin, &origin) != NPERR_NO_ERROR || !origin)
        return {};
    const QString text = QString::fromUtf8(origin);
    std::free(origin);
    return text;
}

// Application and containers -----------------------------------------------------------------

void qtns_initialize(QtNPInstance* instance)
{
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
        new Application(argc, argv);
    }
    if (instance && !instance->container) {
        auto* container = new QWidget;
        auto* layout = new QHBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        instance->container = container;
        g_containers.append(container);
    }
}

void qtns_destroy(QtNPInstance* instance)
{
    delete instance->container;
    instance->container = nullptr;
    delete instance->foreignWindow;
    instance->foreignWindow = nullptr;
}

void qtns_shutdown()
{
    for (const QPointer<QWidget>& container : qAsConst(g_containers))
        delete container.data();
    g_containers.clear();
    if (!g_ownsApplication || !QCoreApplication::instance())
        return;
    if (!QApplication::topLevelWidgets().isEmpty())
        return;
    delete QCoreApplication::instance();
    g_ownsApplication = false;
}

// Entry points -------------------------------------------------------------------------------

extern "C" {

NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs)
{
    if (!pluginFuncs)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    pluginFuncs->version = 0;
    pluginFuncs->size = sizeof(NPPluginFuncs);
    pluginFuncs->newp = NPP_New;
    pluginFuncs->destroy = NPP_Destroy;
    pluginFuncs->setwindow = NPP_SetWindow;
    pluginFuncs->getvalue = NPP_GetValue;
    pluginFuncs->newstream = NPP_NewStream;
    pluginFuncs->destroystream = NPP_DestroyStream;
    pluginFuncs->writeready = NPP_WriteReady;
    pluginFuncs->write = NPP_Write;
    pluginFuncs->urlnotify = NPP_URLNotify;
    return NPERR_NO_ERROR;
}

NPError NP_Initialize(NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs)
{
    if (!browserFuncs)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    if (!compatible(browserFuncs->version))
        return NPERR_INCOMPATIBLE_VERSION_ERROR;
    NPBool xembed = false;
    if (!browserFuncs->getvalue || browserFuncs->getvalue(nullptr, NPNVSupportsXEmbedBool, &xembed) != NPERR_NO_ERROR
        || !xembed)
        return NPERR_INCOMPATIBLE_VERSION_ERROR;
    g_browser = browserFuncs;
    return pluginFuncs ? NP_GetEntryPoints(pluginFuncs) : NPERR_NO_ERROR;
}

const char* NP_GetMIMEDescription(void)
{
    static QByteArray description;
    description = qtNPFactory()->mimeTypes().join(QLatin1Char(';')).toLocal8Bit();
    return description.constData();
}

NPError NP_GetValue(void*, NPPVariable variable, void* value)
{
    if (!value)
        return NPERR_INVALID_PARAM;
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
    delete g_factory;
    g_factory = nullptr;
    qtns_shutdown();
    g_browser = nullptr;
    return NPERR_NO_ERROR;
}

NPError NPP_New(NPMIMEType type, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[], NPSavedData*)
{
    if (g_liveInstances > 0) {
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
        const QByteArray name = QByteArray(argn[i]).toLower();
        const QByteArray value = argv[i] ? QByteArray(argv[i]) : QByteArray();
        if (name == "id")
            record->htmlID = value;
        record->parameters.insert(name, QString::fromUtf8(value));
    }
    return NPERR_NO_ERROR;
}

NPError NPP_Destroy(NPP instance, NPSavedData**)
{
    QtNPInstance* record = recordOf(instance);
    if (!record)
        return NPERR_INVALID_INSTANCE_ERROR;
    destroyWindowObject(record);
    g_containers.removeAll(record->container);
    qtns_destroy(record);
    delete record;
    g_liveInstances = 0;
    instance->pdata = nullptr;
    return NPERR_NO_ERROR;
}

NPError NPP_SetWindow(NPP instance, NPWindow* window)
{
    QtNPInstance* record = recordOf(instance);
    if (!record)
        return NPERR_INVALID_INSTANCE_ERROR;
    if (!window || !window->window) {
        destroyWindowObject(record);
        record->window = 0;
        return NPERR_NO_ERROR;
    }
    if (window->window != record->window || !record->qt_object) {
        destroyWindowObject(record);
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
    if (!record->qt_object)
        return NPERR_GENERIC_ERROR;
    auto* script = new ScriptObject;
    script->base._class = &g_scriptClass;
    script->target = record->qt_object;
    *static_cast<NPObject**>(value) = &script->base;
    return NPERR_NO_ERROR;
}

NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool, uint16_t* stype)
{
    if (!recordOf(instance) || !stream)
        return NPERR_INVALID_INSTANCE_ERROR;
    const QString folder = downloadTempDir(QString());
    if (folder.isEmpty())
        return NPERR_GENERIC_ERROR;
    auto* data = new StreamData;
    data->file.setFileTemplate(folder + QStringLiteral("st-XXXXXX"));
    if (!data->file.open()) {
        delete data;
        return NPERR_GENERIC_ERROR;
    }
    data->format = QString::fromLatin1(type ? type : "");
    data->url = QString::fromUtf8(stream->url ? stream->url : "");
    stream->pdata = data;
    if (stype)
        *stype = NP_NORMAL;
    return NPERR_NO_ERROR;
}

int32_t NPP_WriteReady(NPP, NPStream* stream)
{
    auto* data = stream ? static_cast<StreamData*>(stream->pdata) : nullptr;
    return data && !data->failed ? 1 << 20 : -1;
}

int32_t NPP_Write(NPP, NPStream* stream, int32_t, int32_t len, void* buffer)
{
    auto* data = stream ? static_cast<StreamData*>(stream->pdata) : nullptr;
    if (!data || data->failed || len < 0 || (len > 0 && !buffer))
        return -1;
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
    std::unique_ptr<StreamData> data(static_cast<StreamData*>(stream->pdata));
    stream->pdata = nullptr;
    QtNPInstance* record = recordOf(instance);
    if (!data || reason != NPRES_DONE || data->failed || !record || !record->bindable)
        return NPERR_NO_ERROR;
    if (!data->file.flush() || !data->file.seek(0))
        return NPERR_GENERIC_ERROR;
    data->file.setProperty("url", data->url);
    record->bindable->readData(&data->file, data->format);
    return NPERR_NO_ERROR;
}

void NPP_URLNotify(NPP instance, const char* url, NPReason reason, void* notifyData)
{
    QtNPInstance* record = recordOf(instance);
    if (record && record->bindable)
        record->bindable->transferComplete(QString::fromUtf8(url ? url : ""), int(reinterpret_cast<intptr_t>(notifyData)),
                                           reasonOf(reason));
}

} // extern "C"

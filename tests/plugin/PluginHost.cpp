/*
 * Plays the browser's side of the plug-in interface. PluginHost resolves the library's entry
 * points in load() and exchanges function tables in initialize(); from then on calls to an
 * instance go out through the plug-in's table, and the plug-in calls back into the free functions
 * here. Those callbacks have no host to refer to, so the origin, the recorded page calls and URL
 * requests and the object count are shared by all hosts in the process. The functions at the end
 * prepare configuration and track data and answer modal dialogs while a plug-in call is still
 * running.
 */
#include "PluginHost.h"

#include "app/PluginConfig.h"
#include "document/WatermarkInfo.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

QByteArray g_origin;
QList<PluginHost::PageCall> g_pageCalls;
QList<PluginHost::UrlRequest> g_urlRequests;
// Raised by browserCreateObject and lowered when a count reaches zero. The page's window object is
// not included.
int g_liveObjects = 0;

// The page's window object: the browser's own, never freed.
NPClass g_pageClass = {NP_CLASS_STRUCT_VERSION};
NPObject g_pageWindow{&g_pageClass, 1};

// Identifiers: one lasting entry per name.
QHash<QByteArray, QByteArray*>& identifiers()
{
    static QHash<QByteArray, QByteArray*> table;
    return table;
}

// The identifier is the address of the table's entry, so equal names give equal identifiers.
// Entries are not deleted, which lets the plug-in keep an identifier as long as it likes.
NPIdentifier browserGetStringIdentifier(const NPUTF8* name)
{
    if (!name)
        return nullptr;
    // A reference into the table: a new name first appears as a null entry, which the next lines
    // fill in place.
    QByteArray*& entry = identifiers()[QByteArray(name)];
    if (!entry)
        entry = new QByteArray(name);
    return entry;
}

void browserGetStringIdentifiers(const NPUTF8** names, int32_t count, NPIdentifier* out)
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = browserGetStringIdentifier(names[i]);
}

// Compares addresses instead of reading through the pointer, as an identifier that did not come
// from the table may point to anything.
bool browserIdentifierIsString(NPIdentifier identifier)
{
    for (QByteArray* entry : qAsConst(identifiers())) {
        if (entry == identifier)
            return true;
    }
    return false;
}

// Returns a malloc copy that the caller owns and gives back through memfree, which is std::free
// here. An unknown identifier gives null.
NPUTF8* browserUtf8FromIdentifier(NPIdentifier identifier)
{
    return browserIdentifierIsString(identifier) ? strdup(static_cast<QByteArray*>(identifier)->constData()) : nullptr;
}

// Copies the value, so the result outlives the plug-in's variant. Void, null and objects all
// become the text "<void>". Strings are read by their length, since an NPString need not end in a
// zero byte.
QVariant fromVariant(const NPVariant& value)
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
        return QStringLiteral("<void>");
    }
}

void browserReleaseVariantValue(NPVariant* variant);

NPObject* browserCreateObject(NPP npp, NPClass* aClass)
{
    if (!aClass)
        return nullptr;
    // A class with its own allocate can return a larger structure that begins with NPObject. The
    // class and the count are set here afterwards, so the new object starts with exactly one
    // reference, the caller's.
    NPObject* object =
        aClass->allocate ? aClass->allocate(npp, aClass) : static_cast<NPObject*>(std::malloc(sizeof(NPObject)));
    object->_class = aClass;
    object->referenceCount = 1;
    ++g_liveObjects;
    return object;
}

NPObject* browserRetainObject(NPObject* object)
{
    if (object)
        ++object->referenceCount;
    return object;
}

void browserReleaseObject(NPObject* object)
{
    // The order matters: the page's window is ruled out before the count is touched, so it can be
    // released any number of times. For other objects a count of 2 drops to 1 and returns; a count
    // of 1 drops to 0 and goes on to free the object.
    if (!object || object == &g_pageWindow || --object->referenceCount > 0)
        return;
    --g_liveObjects;
    if (object->_class->deallocate)
        object->_class->deallocate(object);
    else
        std::free(object);
}

// Frees strings with std::free, so they must come from memalloc or malloc. The type becomes void
// at the end, which makes a second release of the same variant do nothing.
void browserReleaseVariantValue(NPVariant* variant)
{
    if (variant->type == NPVariantType_String)
        std::free(const_cast<NPUTF8*>(variant->value.stringValue.UTF8Characters));
    else if (variant->type == NPVariantType_Object)
        browserReleaseObject(variant->value.objectValue);
    variant->type = NPVariantType_Void;
}

bool browserInvoke(NPP, NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t argCount,
                   NPVariant* result)
{
    // Only the page's window can be called, and it accepts any known name as if the page had such
    // a function. The call is recorded, not run, and the plug-in gets a void result.
    if (object != &g_pageWindow || !browserIdentifierIsString(name))
        return false;
    PluginHost::PageCall call{*static_cast<QByteArray*>(name), {}};
    for (uint32_t i = 0; i < argCount; ++i)
        call.args.append(fromVariant(args[i]));
    g_pageCalls.append(call);
    result->type = NPVariantType_Void;
    return true;
}

// Only notes the request and reports success; nothing is fetched. The answer is played later with
// stream() and urlNotify(), given the same notifyData so that the plug-in can match it to its
// request.
NPError browserGetUrlNotify(NPP, const char* url, const char*, void* notifyData)
{
    g_urlRequests.append({url, notifyData});
    return NPERR_NO_ERROR;
}

NPError browserGetValue(NPP, NPNVariable variable, void* value)
{
    switch (variable) {
    case NPNVSupportsXEmbedBool:
        *static_cast<NPBool*>(value) = true;
        return NPERR_NO_ERROR;
    // The plug-in receives a copy of its own to free. An empty origin is passed as null.
    case NPNVdocumentOrigin:
        *static_cast<char**>(value) = g_origin.isEmpty() ? nullptr : strdup(g_origin.constData());
        return NPERR_NO_ERROR;
    // Retained because the caller gets a reference of its own and is expected to release it.
    case NPNVWindowNPObject:
        *static_cast<NPObject**>(value) = browserRetainObject(&g_pageWindow);
        return NPERR_NO_ERROR;
    default:
        return NPERR_GENERIC_ERROR;
    }
}

// Takes the place of browserGetValue for a browser that lacks XEmbed. Every other variable fails
// too, so the plug-in gets neither an origin nor a page window.
NPError browserWithoutXEmbed(NPP, NPNVariable variable, void* value)
{
    if (variable == NPNVSupportsXEmbedBool) {
        *static_cast<NPBool*>(value) = false;
        return NPERR_NO_ERROR;
    }
    return NPERR_GENERIC_ERROR;
}

// Null when the library does not export the name; load() checks for that before using the result.
template <typename T>
T symbol(void* library, const char* name)
{
    return reinterpret_cast<T>(dlsym(library, name));
}

} // namespace

PluginHost::PluginHost() = default;

// Closing the connection also makes the X server destroy the window created on it.
PluginHost::~PluginHost()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

// Must succeed before any other call to the plug-in, as the function pointers are null until then.
// RTLD_NOW makes a library with unresolved functions fail here instead of at the first use.
bool PluginHost::load()
{
    m_library = dlopen(LEXVANE_PLUGIN_PATH, RTLD_NOW);
    if (!m_library)
        return false;
    m_initialize = symbol<decltype(m_initialize)>(m_library, "NP_Initialize");
    m_getMime = symbol<decltype(m_getMime)>(m_library, "NP_GetMIMEDescription");
    m_getValue = symbol<decltype(m_getValue)>(m_library, "NP_GetValue");
    m_shutdown = symbol<decltype(m_shutdown)>(m_library, "NP_Shutdown");
    auto getEntryPoints = symbol<NPError (*)(NPPluginFuncs*)>(m_library, "NP_GetEntryPoints");
    m_funcs = NPPluginFuncs{};
    // By the interface's convention the size tells the other side how much of the table it may
    // fill, so it is set before the call.
    m_funcs.size = sizeof(m_funcs);
    return m_initialize && m_getMime && m_getValue && m_shutdown && getEntryPoints
        && getEntryPoints(&m_funcs) == NPERR_NO_ERROR;
}

NPError PluginHost::initialize(uint16_t version, bool xembed, uint16_t browserSize, uint16_t pluginSize)
{
    // The table is a member, so it stays at the same address while the host lives and the plug-in
    // may keep the pointer. A smaller browserSize only announces a shorter table; the entries are
    // filled in all the same.
    m_browser = NPNetscapeFuncs{};
    m_browser.size = browserSize;
    m_browser.version = version;
    m_browser.getvalue = xembed ? browserGetValue : browserWithoutXEmbed;
    m_browser.geturlnotify = browserGetUrlNotify;
    // Memory that crosses the border in either direction comes from malloc, which is why strdup
    // results and the plug-in's own strings can be freed by either side.
    m_browser.memalloc = [](uint32_t size) { return std::malloc(size); };
    m_browser.memfree = [](void* pointer) { std::free(pointer); };
    m_browser.getstringidentifier = browserGetStringIdentifier;
    m_browser.getstringidentifiers = browserGetStringIdentifiers;
    m_browser.identifierisstring = browserIdentifierIsString;
    m_browser.utf8fromidentifier = browserUtf8FromIdentifier;
    m_browser.createobject = browserCreateObject;
    m_browser.retainobject = browserRetainObject;
    m_browser.releaseobject = browserReleaseObject;
    m_browser.invoke = browserInvoke;
    m_browser.releasevariantvalue = browserReleaseVariantValue;
    m_browser.setexception = [](NPObject*, const NPUTF8*) {};
    NPPluginFuncs funcs{};
    funcs.size = pluginSize;
    // The plug-in fills a local table, so a failed initialization leaves m_funcs as it was.
    const NPError error = m_initialize(&m_browser, &funcs);
    if (error == NPERR_NO_ERROR)
        m_funcs = funcs;
    return error;
}

// Fits only variables whose value is a C string. The text is copied and the plug-in keeps its own;
// an error and a null text both give a null QString.
QString PluginHost::value(NPPVariable variable) const
{
    const char* text = nullptr;
    if (m_getValue(nullptr, variable, &text) != NPERR_NO_ERROR || !text)
        return {};
    return QString::fromLocal8Bit(text);
}

// The pointers lead straight into args and are valid only during this call, so the plug-in has to
// copy what it wants to keep.
NPError PluginHost::newInstance(NPP instance, const QList<QPair<QByteArray, QByteArray>>& args, const char* mime)
{
    QVector<char*> names;
    QVector<char*> values;
    for (const auto& arg : args) {
        names.append(const_cast<char*>(arg.first.constData()));
        values.append(const_cast<char*>(arg.second.constData()));
    }
    return m_funcs.newp(const_cast<char*>(mime), instance, 1, int16_t(args.size()), names.data(), values.data(),
                        nullptr);
}

// The X window is made on the first call and used again by later ones, for other instances as
// well. A later size reaches the plug-in only through NPWindow: after 1200 by 800, a call with 600
// by 400 reports the new size while the X window keeps the old one.
NPError PluginHost::setWindow(NPP instance, int width, int height)
{
    if (!m_connection) {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        // xcb offers the screens only as an iterator, so the default screen is reached by
        // stepping: screen 0 takes no step, screen 1 takes one.
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&screens);
        const xcb_window_t window = xcb_generate_id(m_connection);
        // A page's background where the plug-in's window is not (or no longer) shown.
        const uint32_t background = screens.data->white_pixel;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, uint16_t(width),
                          uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screens.data->root_visual,
                          XCB_CW_BACK_PIXEL, &background);
        xcb_map_window(m_connection, window);
        // xcb buffers requests; without the flush the server might not know the window yet when
        // the plug-in uses its id.
        xcb_flush(m_connection);
        m_window = window;
    }
    NPWindow window{};
    window.window = reinterpret_cast<void*>(uintptr_t(m_window));
    window.type = NPWindowTypeWindow;
    window.width = uint32_t(width);
    window.height = uint32_t(height);
    return m_funcs.setwindow(instance, &window);
}

// A null window tells the plug-in that its place in the page is gone. The host's X window stays
// and serves the next setWindow().
NPError PluginHost::removeWindow(NPP instance)
{
    return m_funcs.setwindow(instance, nullptr);
}

// Fetches the scripting object anew for each call, turns the arguments into variants and the
// result back. An invalid QVariant means no object or a refused call, while a method that returns
// nothing gives "<void>", so the two can be told apart.
QVariant PluginHost::call(NPP instance, const char* name, const QVariantList& args)
{
    NPObject* object = nullptr;
    if (m_funcs.getvalue(instance, NPPVpluginScriptableNPObject, &object) != NPERR_NO_ERROR || !object)
        return {};
    // Holds the UTF-8 bytes until invoke has returned, because the string variants only point to
    // them.
    QVector<QByteArray> strings;
    strings.reserve(args.size());
    QVector<NPVariant> values(args.size());
    for (int i = 0; i < args.size(); ++i) {
        const QVariant& arg = args.at(i);
        switch (arg.userType()) {
        case QMetaType::Bool:
            values[i].type = NPVariantType_Bool;
            values[i].value.boolValue = arg.toBool();
            break;
        case QMetaType::Int:
            values[i].type = NPVariantType_Int32;
            values[i].value.intValue = arg.toInt();
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            values[i].type = NPVariantType_Double;
            values[i].value.doubleValue = arg.toDouble();
            break;
        case QMetaType::VoidStar:
            // A script object of the page's own.
            values[i].type = NPVariantType_Object;
            // The pointer inside the argument is ignored: any void pointer stands for the page's
            // window. It is passed without a retain, as arguments remain the caller's.
            values[i].value.objectValue = &g_pageWindow;
            break;
        default:
            // All other types travel as text: an int 5 arrives as a number, but a qlonglong 5 as
            // the string "5". The length counts UTF-8 bytes, so "é" has length 2.
            strings.append(arg.toString().toUtf8());
            values[i].type = NPVariantType_String;
            values[i].value.stringValue = {strings.last().constData(), uint32_t(strings.last().size())};
            break;
        }
    }
    NPVariant result{};
    QVariant answer;
    if (object->_class->invoke(object, browserGetStringIdentifier(name), values.constData(), uint32_t(values.size()),
                               &result)) {
        switch (result.type) {
        case NPVariantType_Bool:
            answer = result.value.boolValue;
            break;
        case NPVariantType_Int32:
            answer = result.value.intValue;
            break;
        case NPVariantType_Double:
            answer = result.value.doubleValue;
            break;
        case NPVariantType_String:
            answer = QString::fromUtf8(result.value.stringValue.UTF8Characters, int(result.value.stringValue.UTF8Length));
            break;
        default:
            answer = QStringLiteral("<void>");
            break;
        }
        // Only after the text has been copied into answer, since this frees it.
        browserReleaseVariantValue(&result);
    }
    // Gives back the reference that getvalue handed out; without it liveObjects() would not return
    // to its earlier value.
    browserReleaseObject(object);
    return answer;
}

bool PluginHost::hasMethod(NPP instance, const char* name)
{
    NPObject* object = nullptr;
    if (m_funcs.getvalue(instance, NPPVpluginScriptableNPObject, &object) != NPERR_NO_ERROR || !object)
        return false;
    const bool has = object->_class->hasMethod(object, browserGetStringIdentifier(name));
    browserReleaseObject(object);
    return has;
}

int PluginHost::liveObjects()
{
    return g_liveObjects;
}

void PluginHost::setPageOrigin(const QByteArray& origin)
{
    g_origin = origin;
}

// Offers the stream, feeds the body as fast as the plug-in accepts it and ends it with the given
// reason. The result is the error of the offer when it is refused, else that of destroystream.
NPError PluginHost::stream(NPP instance, const QByteArray& url, const QByteArray& mime, const QByteArray& body,
                           NPReason end, void* notifyData, const std::function<void()>& step)
{
    NPStream stream{};
    stream.url = url.constData();
    stream.end = uint32_t(body.size());
    stream.notifyData = notifyData;
    uint16_t type = 0;
    const NPError opened = m_funcs.newstream(instance, const_cast<char*>(mime.constData()), &stream, false, &type);
    // Runs for a refused stream too, and before the first piece, so a caller can act between the
    // offer and the data.
    if (step)
        step();
    // A stream that was refused was never opened, so it gets no destroystream.
    if (opened != NPERR_NO_ERROR)
        return opened;
    int32_t offset = 0;
    while (offset < body.size()) {
        const int32_t ready = m_funcs.writeready(instance, &stream);
        // A plug-in that is not ready is not asked again: the body stops here, yet the stream is
        // still ended below with the caller's reason.
        if (ready <= 0)
            break;
        // The least of what the plug-in accepts, 4096 and what is left. With 10000 bytes and a
        // plug-in ready for 65536, the pieces are 4096, 4096 and 1808.
        const int32_t piece = std::min<int32_t>(std::min<int32_t>(ready, 4096), body.size() - offset);
        const int32_t taken = m_funcs.write(instance, &stream, offset, piece, const_cast<char*>(body.constData()) + offset);
        if (step)
            step();
        if (taken <= 0)
            break;
        // Advances by what was taken, not by what was offered, so the rest of a partly taken piece
        // is offered again.
        offset += taken;
    }
    return m_funcs.destroystream(instance, &stream, end);
}

QList<PluginHost::PageCall> PluginHost::pageCalls()
{
    return g_pageCalls;
}

void PluginHost::clearPageCalls()
{
    g_pageCalls.clear();
}

QList<PluginHost::UrlRequest> PluginHost::urlRequests()
{
    return g_urlRequests;
}

// Replaces the whole file, so settings from an earlier call do not linger. The directory is made
// first because opening a file does not create it. A timeout of zero or less leaves the key out.
void writePluginConfig(const QStringList& origins, const QStringList& logServers, double uploadTimeout)
{
    QFile file(PluginConfig::filePath());
    QDir().mkpath(QFileInfo(file).absolutePath());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QJsonObject config;
    config.insert(QStringLiteral("allowedOrigins"), QJsonArray::fromStringList(origins));
    config.insert(QStringLiteral("logServers"), QJsonArray::fromStringList(logServers));
    if (uploadTimeout > 0)
        config.insert(QStringLiteral("uploadTimeout"), uploadTimeout);
    file.write(QJsonDocument(config).toJson());
}

// Starts from the default text watermark and changes only its text, then nests it as Track, Infos
// and the watermark's own element.
QString trackInfo(const QString& text)
{
    WatermarkInfo info = WatermarkInfo::defaultText();
    info[WatermarkInfo::Text] = text;
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Track"));
    QDomElement holder = document.createElement(QStringLiteral("Infos"));
    holder.appendChild(info.toElement(document));
    root.appendChild(holder);
    document.appendChild(root);
    return document.toString();
}

namespace {

// The text a label shows: its markup, when it takes its text as markup, rendered.
QString shownText(const QLabel* label)
{
    const Qt::TextFormat format = label->textFormat();
    // Follows the label's own rule: automatic format counts as markup only when Qt takes the text
    // for rich text. So "<b>Save</b>" yields "Save" there, but is returned unchanged from a plain
    // text label.
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(label->text())))
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

} // namespace

struct ModalAnswerer::Private {
    QTimer timer;
    QStringList texts;
};

// Create it before the call that opens the box: that call blocks in the dialog's event loop, and
// only a timer already running gets a turn there. A dialog still active at a later tick is
// recorded and answered again.
ModalAnswerer::ModalAnswerer(const QString& button)
    : d(new Private)
{
    QObject::connect(&d->timer, &QTimer::timeout, [this, button] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        QStringList labels;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            labels.append(shownText(label));
        // Recorded before the answer, because answering may close or even delete the dialog. Each
        // answered box adds one entry, its labels joined with "|".
        d->texts.append(labels.join(QLatin1Char('|')));
        for (QAbstractButton* candidate : dialog->findChildren<QAbstractButton*>()) {
            // The text must match exactly, including a mnemonic's ampersand: "OK" does not find a
            // button whose text is "&OK". Without a match the dialog is rejected.
            if (!button.isEmpty() && candidate->text() == button) {
                candidate->click();
                return;
            }
        }
        dialog->reject();
    });
    d->timer.start(20);
}

// Deleting the private part destroys the timer, which ends the answering.
ModalAnswerer::~ModalAnswerer()
{
    delete d;
}

QStringList ModalAnswerer::texts() const
{
    return d->texts;
}

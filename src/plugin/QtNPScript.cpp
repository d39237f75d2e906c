/*
 * Bridges page script and the plug-in window through NPAPI. A call from the page arrives through
 * the scripting object's class table, is matched to a public slot by name and argument count,
 * converted by fromScript and invoked directly, and its result returns through toScript. In the
 * other direction SignalForwarder catches the window's signals and calls functions of the page.
 * Browser functions are looked up when needed and may be absent, so each is checked before use.
 * The record keeps one reference to the scripting object, made on demand by scriptObject and
 * dropped by releaseScriptObject.
 */
#include "plugin/QtNPBrowser.h"
#include "plugin/QtNPKit.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QPointer>
#include <QVector>

#include <cstring>

namespace qtnp {

namespace {

// Null until setBrowser stores the table. Only the pointer is kept, so the table has to outlive
// its use here.
NPNetscapeFuncs* g_browser = nullptr;

// The types a page script and the window exchange.
bool scriptableType(int type)
{
    return type == QMetaType::Bool || type == QMetaType::Int || type == QMetaType::Double || type == QMetaType::Float
        || type == QMetaType::QString;
}

// A method the page may call: a public slot of the window's own class (nothing inherited)
// whose arguments and result are script values.
bool isScriptOperation(const QMetaObject* meta, int index)
{
    // Methods below the offset belong to base classes, so slots such as QObject's deleteLater() or
    // QWidget's close() stay out of the page's reach.
    if (index < meta->methodOffset())
        return false;
    const QMetaMethod method = meta->method(index);
    if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Public)
        return false;
    // A type the meta-type system does not know is reported as UnknownType and fails here, so such
    // a method is not offered.
    if (method.returnType() != QMetaType::Void && !scriptableType(method.returnType()))
        return false;
    for (int i = 0; i < method.parameterCount(); ++i) {
        if (!scriptableType(method.parameterType(i)))
            return false;
    }
    return true;
}

// The operation of that name taking argCount arguments (any count for -1); -1 when none.
int scriptOperation(const QObject* target, const QByteArray& name, int argCount)
{
    const QMetaObject* meta = target->metaObject();
    // Runs backwards, so of two overloads with the same argument count the one with the higher
    // index wins. A slot with default arguments is also listed by moc in its shorter forms:
    // open(QString, int = 0) is found for 1 and for 2 arguments.
    for (int i = meta->methodCount() - 1; i >= meta->methodOffset(); --i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() == name && (argCount < 0 || method.parameterCount() == argCount)
            && isScriptOperation(meta, i))
            return i;
    }
    return -1;
}

// The text of a string identifier; empty for any other.
QByteArray identifierName(NPIdentifier identifier)
{
    const auto isString = QTNP_BROWSER(identifierisstring);
    const auto utf8 = QTNP_BROWSER(utf8fromidentifier);
    if (!identifier || !isString || !utf8 || !isString(identifier))
        return {};
    NPUTF8* text = utf8(identifier);
    if (!text)
        return {};
    // Copied first, because the text is the browser's memory and goes back through its memfree.
    const QByteArray name(text);
    if (const auto memfree = QTNP_BROWSER(memfree))
        memfree(text);
    return name;
}

// The instance's scripting object: the browser counts its references, the window is held
// weakly, so a call after the window is gone fails instead of reaching freed memory.
struct ScriptObject : NPObject {
    QPointer<QObject> target;
};

// Runs inside the browser's createobject, which fills in the class and the reference count
// afterwards. The target stays null until retargetScriptObject sets it.
NPObject* scriptAllocate(NPP, NPClass*)
{
    return new ScriptObject;
}

// Runs when the last reference is dropped. The cast is needed: NPObject has no virtual destructor,
// and the QPointer has one to run.
void scriptDeallocate(NPObject* object)
{
    delete static_cast<ScriptObject*>(object);
}

// Script may still hold the object after the browser has invalidated it; with the target cleared,
// its later calls return false.
void scriptInvalidate(NPObject* object)
{
    static_cast<ScriptObject*>(object)->target.clear();
}

// The browser asks by name alone, so any argument count will do here; scriptInvoke may still
// refuse the call when no overload takes the number given.
bool scriptHasMethod(NPObject* object, NPIdentifier name)
{
    QObject* target = static_cast<ScriptObject*>(object)->target;
    const QByteArray text = identifierName(name);
    return target && !text.isEmpty() && scriptOperation(target, text, -1) >= 0;
}

bool scriptInvoke(NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result)
{
    QObject* target = static_cast<ScriptObject*>(object)->target;
    // Set before the first refusal, so that a failed call leaves a defined result behind.
    if (result)
        result->type = NPVariantType_Void;
    // Ten is the most QMetaMethod::invoke takes and the size of both arrays below.
    if (!target || argCount > 10 || (argCount > 0 && !args))
        return false;
    const int index = scriptOperation(target, identifierName(name), int(argCount));
    if (index < 0)
        return false;
    const QMetaMethod method = target->metaObject()->method(index);
    // Owns the converted values that arguments points into, so it has to live until invoke
    // returns. Entries of arguments left unfilled keep an empty type name, which is where invoke
    // stops counting.
    QVariant values[10];
    QGenericArgument arguments[10];
    for (uint32_t i = 0; i < argCount; ++i) {
        const int type = method.parameterType(int(i));
        values[i] = fromScript(args[i]);
        // The declared parameter type decides, not the type the page sent: 3.0 becomes 3 for an
        // int slot, while the text "abc" cannot become a number and ends the call. Void, null and
        // objects are already invalid here.
        if (!values[i].isValid() || !values[i].convert(type))
            return false;
        arguments[i] = QGenericArgument(QMetaType::typeName(type), values[i].constData());
    }
    QVariant returned;
    QGenericReturnArgument returnArgument;
    if (method.returnType() != QMetaType::Void) {
        // A default value of the return type gives the slot storage to write its result to. For a
        // void slot returned stays invalid, which toScript passes on as Void.
        returned = QVariant(method.returnType(), nullptr);
        returnArgument = QGenericReturnArgument(method.typeName(), returned.data());
    }
    // Direct, so the slot has finished and its result is ready when this returns. The slot may
    // delete the window, so target is not used afterwards.
    if (!method.invoke(target, Qt::DirectConnection, returnArgument, arguments[0], arguments[1], arguments[2],
                       arguments[3], arguments[4], arguments[5], arguments[6], arguments[7], arguments[8],
                       arguments[9]))
        return false;
    if (result)
        toScript(returned, result);
    return true;
}

// Stands for both calling the object itself and using it with new.
bool scriptNoDefault(NPObject*, const NPVariant*, uint32_t, NPVariant*)
{
    return false;
}

// Stands for both asking for a property and removing one; the object has methods only.
bool scriptNoProperty(NPObject*, NPIdentifier)
{
    return false;
}

bool scriptNoGet(NPObject*, NPIdentifier, NPVariant*)
{
    return false;
}

bool scriptNoSet(NPObject*, NPIdentifier, const NPVariant*)
{
    return false;
}

bool scriptNoEnumerate(NPObject*, NPIdentifier**, uint32_t*)
{
    return false;
}

// The entries go by position. Several share a signature, scriptHasMethod and scriptNoProperty for
// one, so a swapped pair would still compile.
NPClass g_scriptClass = {NP_CLASS_STRUCT_VERSION,
                         scriptAllocate,
                         scriptDeallocate,
                         scriptInvalidate,
                         scriptHasMethod,
                         scriptInvoke,
                         scriptNoDefault,
                         scriptNoProperty,
                         scriptNoGet,
                         scriptNoSet,
                         scriptNoProperty,
                         scriptNoEnumerate,
                         scriptNoDefault};

// Hands the window's signals to the embedding page: each public signal whose arguments are
// script values calls the page's function of the signal's name, prefixed with the element's id
// and "_" when the element has one. The page's answer is not used.
class SignalForwarder : public QObject {
public:
    // The record is kept as a plain pointer, so the forwarder has to be gone before the record is.
    SignalForwarder(QtNPInstance* record, QObject* target)
        : m_record(record)
    {
        const QMetaObject* meta = target->metaObject();
        // Starts at 0, not at methodOffset() as scriptOperation does, so inherited signals are
        // forwarded too.
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            // Each signal reaches this object as a method past QObject's own.
            if (scriptableSignal(method)
                && QMetaObject::connect(target, i, this, QObject::staticMetaObject.methodCount() + m_signals.size()))
                m_signals.append(method);
        }
    }

    // Does by hand what moc would generate, as the class has no Q_OBJECT. QObject's version takes
    // off its own method count, which leaves the index into m_signals: the third connected signal
    // arrives as 2. The constructor appends a signal only once it is connected, and that keeps the
    // two numberings equal.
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
    static bool scriptableSignal(const QMetaMethod& method)
    {
        if (method.methodType() != QMetaMethod::Signal || method.access() != QMetaMethod::Public)
            return false;
        for (int i = 0; i < method.parameterCount(); ++i) {
            if (!scriptableType(method.parameterType(i)))
                return false;
        }
        return true;
    }

    void forward(const QMetaMethod& signal, void** args) const
    {
        // Asked at each signal, so a change of forwardsSignals() counts without connecting anew.
        QtNPBindable* bindable = m_record->bindable();
        const auto getvalue = QTNP_BROWSER(getvalue);
        const auto invoke = QTNP_BROWSER(invoke);
        const auto identifier = QTNP_BROWSER(getstringidentifier);
        if (!bindable || !bindable->forwardsSignals() || !getvalue || !invoke || !identifier)
            return;
        NPObject* page = nullptr;
        if (getvalue(m_record->npp, NPNVWindowNPObject, &page) != NPERR_NO_ERROR || !page)
            return;
        // With the element id "doc1" the signal saved() calls doc1_saved(), without an id saved().
        QByteArray name = signal.name();
        if (!m_record->htmlID.isEmpty())
            name.prepend(m_record->htmlID + '_');
        QVector<NPVariant> values(signal.parameterCount());
        // args[0] is the place for a return value, so argument i is at args[i + 1].
        for (int i = 0; i < values.size(); ++i)
            toScript(QVariant(signal.parameterType(i), args[i + 1]), &values[i]);
        // Both are fetched before the call, so that cleaning up afterwards needs locals only.
        const auto releaseValue = QTNP_BROWSER(releasevariantvalue);
        const auto releaseObject = QTNP_BROWSER(releaseobject);
        // The page may end the instance from its function: nothing of it is used afterwards.
        NPVariant result{};
        if (invoke(m_record->npp, page, identifier(name.constData()), values.constData(), uint32_t(values.size()),
                   &result)
            && releaseValue)
            releaseValue(&result);
        if (releaseValue) {
            for (NPVariant& value : values)
                releaseValue(&value);
        }
        // The window object came from getvalue with a reference of its own, which is given back
        // here.
        if (releaseObject)
            releaseObject(page);
    }

    QtNPInstance* m_record;
    QVector<QMetaMethod> m_signals;
};

} // namespace

NPNetscapeFuncs* browser()
{
    return g_browser;
}

void setBrowser(NPNetscapeFuncs* funcs)
{
    g_browser = funcs;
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
        // A null pointer with length 0 passes and gives an empty string, still a valid value.
        if (!value.value.stringValue.UTF8Characters && value.value.stringValue.UTF8Length > 0)
            return {};
        // The length decides where the text ends, as an NPString need not be terminated.
        return QString::fromUtf8(value.value.stringValue.UTF8Characters, int(value.value.stringValue.UTF8Length));
    default:
        // Void, null and objects are no values the window takes.
        return {};
    }
}

// A string result is memory from the browser's memalloc, which whoever receives it has to release.
// When that memory cannot be had, the result stays Void.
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
        const auto memalloc = QTNP_BROWSER(memalloc);
        const QByteArray text = value.toString().toUtf8();
        auto* copy = memalloc ? static_cast<char*>(memalloc(uint32_t(text.size()) + 1)) : nullptr;
        if (!copy)
            break;
        // Takes along the terminator QByteArray keeps behind its data, while the length passed on
        // leaves it out: "é" fills 3 bytes and has length 2.
        std::memcpy(copy, text.constData(), size_t(text.size()) + 1);
        result->type = NPVariantType_String;
        result->value.stringValue = {copy, uint32_t(text.size())};
        break;
    }
    default:
        break;
    }
}

// The reference from createobject stays with the record, and retain adds one for the caller, who
// has to release it. Later calls return the same object.
NPObject* scriptObject(QtNPInstance* record)
{
    const auto create = QTNP_BROWSER(createobject);
    const auto retain = QTNP_BROWSER(retainobject);
    if (!record->qt_object || !create || !retain)
        return nullptr;
    if (!record->scriptObject) {
        record->scriptObject = create(record->npp, &g_scriptClass);
        if (!record->scriptObject)
            return nullptr;
    }
    // Done on each call, since the record may hold another window than when the object was made.
    retargetScriptObject(record);
    return retain(record->scriptObject);
}

void retargetScriptObject(QtNPInstance* record)
{
    if (record->scriptObject)
        static_cast<ScriptObject*>(record->scriptObject)->target = record->qt_object;
}

// The page may hold references of its own, so the object can outlive this call; hence its target
// is cleared first. A second call finds null and does nothing.
void releaseScriptObject(QtNPInstance* record)
{
    if (!record->scriptObject)
        return;
    static_cast<ScriptObject*>(record->scriptObject)->target.clear();
    if (const auto release = QTNP_BROWSER(releaseobject))
        release(record->scriptObject);
    record->scriptObject = nullptr;
}

// The forwarder gets no parent, so freeing it is up to the caller.
QObject* makeSignalForwarder(QtNPInstance* record, QObject* target)
{
    return new SignalForwarder(record, target);
}

} // namespace qtnp

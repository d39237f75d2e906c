/*
 * Reads and edits one JSON document through key paths split at a configurable separator. The
 * constructors parse bytes into a private QJsonDocument. The typed getters go through value(),
 * which walks down one step at a time; setValue() lets rebuild() make changed copies from the leaf
 * back up to the root, because Qt's JSON containers hand out copies, not references into the
 * document. Free functions at the end turn margins and rectangles into JSON objects and back.
 */
#include "app/Json.h"

#include "app/FileUtils.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <optional>

struct Json::Private {
    QString filePath;
    QString separator;
    QJsonDocument document;

    void parse(const QByteArray& bytes)
    {
        // Empty input leaves the document null, which is what isValid() reports as false.
        if (bytes.isEmpty())
            return;
        QJsonParseError error;
        document = QJsonDocument::fromJson(bytes, &error);
        // Text that fails to parse becomes an empty object, so isValid() is true afterwards and
        // every lookup gives its default.
        if (error.error != QJsonParseError::NoError)
            document = QJsonDocument(QJsonObject());
    }

    // A null or array document counts as an empty object here: key paths do not reach into a root
    // array, and a write by key that succeeds replaces it with an object.
    QJsonObject rootObject() const
    {
        return document.isObject() ? document.object() : QJsonObject();
    }

    // A key path that names a whole top-level member is taken as that member.
    bool isWholeMember(const QString& keyPath) const
    {
        return !separator.isEmpty() && keyPath.contains(separator)
            && rootObject().contains(keyPath);
    }

    // Empty parts are kept, so with the separator "." the path "a..b" has three steps and the
    // middle one names a member with an empty key. Callers rule out an empty separator first.
    QStringList steps(const QString& keyPath) const
    {
        return keyPath.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
    }
};

namespace {

// Accepts only a decimal number from 0 to size - 1; for a size of 2, "1" passes while "2", "-1"
// and "x" fail and leave index untouched.
bool arrayIndex(const QString& step, int size, int* index)
{
    bool ok = false;
    const int i = step.toInt(&ok, 10);
    if (!ok || i < 0 || i >= size)
        return false;
    *index = i;
    return true;
}

// Rebuilds node with value stored at the remaining steps; no result means "change nothing".
std::optional<QJsonValue> rebuild(const QJsonValue& node, const QStringList& steps, int at,
                                  const QJsonValue& value)
{
    if (at >= steps.size())
        return node;
    const QString& step = steps.at(at);
    const bool last = at == steps.size() - 1;

    if (node.isObject()) {
        QJsonObject object = node.toObject();
        if (last) {
            object.insert(step, value);
            return QJsonValue(object);
        }
        // A missing level whose next step is not a number starts as an empty object, so writing 5
        // to "a.b" in {} gives {"a":{"b":5}}.
        if (!object.contains(step)) {
            bool numeric = false;
            steps.at(at + 1).toInt(&numeric, 10);
            object.insert(step, numeric ? QJsonValue(QJsonArray()) : QJsonValue(QJsonObject()));
        }
        // The child is a copy, so its changed version must be put back under the same step. For
        // {"a":{"b":1}}, "a.b" and 2, the inner call returns {"b":2}, which then replaces the
        // member "a".
        const std::optional<QJsonValue> child = rebuild(object.value(step), steps, at + 1, value);
        // Giving up is passed on through all levels, so a member added to this local copy is
        // dropped with it.
        if (!child)
            return std::nullopt;
        object.insert(step, *child);
        return QJsonValue(object);
    }

    // Only elements that exist can be replaced; an index past the end gives up, so a key path
    // never lengthens an array.
    if (node.isArray()) {
        QJsonArray array = node.toArray();
        int index = 0;
        if (!arrayIndex(step, array.size(), &index))
            return std::nullopt;
        if (last) {
            array.replace(index, value);
            return QJsonValue(array);
        }
        const std::optional<QJsonValue> child = rebuild(array.at(index), steps, at + 1, value);
        if (!child)
            return std::nullopt;
        array.replace(index, *child);
        return QJsonValue(array);
    }

    // A plain value cannot hold a further step and comes back as it is: writing to "a.b" leaves
    // {"a":1} unchanged.
    return node;
}

} // namespace

Json::Json(const QString& filePath, const QString& separator)
    : d(std::make_unique<Private>())
{
    d->filePath = filePath;
    d->separator = separator;
    d->parse(readFile(filePath));
}

Json::Json(const QByteArray& data, const QString& separator)
    : d(std::make_unique<Private>())
{
    d->separator = separator;
    d->parse(data);
}

// Private is complete only in this source file, so the destructor that deletes it has to be
// defined here.
Json::~Json() = default;

std::shared_ptr<Json> Json::fromFile(const QString& filePath, const QString& separator)
{
    return std::make_shared<Json>(filePath, separator);
}

std::shared_ptr<Json> Json::fromData(const QByteArray& data, const QString& separator)
{
    return std::make_shared<Json>(data, separator);
}

bool Json::isValid() const
{
    return !d->document.isNull();
}

bool Json::isObject() const
{
    return d->document.isObject();
}

bool Json::isArray() const
{
    return d->document.isArray();
}

QJsonObject Json::object() const
{
    return d->rootObject();
}

QJsonArray Json::array() const
{
    return d->document.isArray() ? d->document.array() : QJsonArray();
}

void Json::setObject(const QJsonObject& object)
{
    d->document.setObject(object);
}

void Json::setArray(const QJsonArray& array)
{
    d->document.setArray(array);
}

QString Json::toString() const
{
    const QByteArray bytes = d->document.isNull() ? QByteArray()
                                                  : d->document.toJson(QJsonDocument::Indented);
    // Reading up to the terminating zero loses nothing, since JSON text writes a zero character as
    // an escape.
    return QString::fromUtf8(bytes.constData());
}

QJsonValue Json::value(const QString& keyPath) const
{
    if (d->document.isNull())
        return QJsonValue();
    const QJsonObject root = d->rootObject();
    // Without a separator the whole key path is one member name.
    if (d->separator.isEmpty())
        return root.value(keyPath);
    if (d->isWholeMember(keyPath))
        return root.value(keyPath);

    // Each round replaces node by the child that the step names. In {"a":[5,7]} the path "a.1"
    // goes from the root to the array and then to 7; a missing member or a bad index ends the walk
    // with a null value.
    const QStringList steps = d->steps(keyPath);
    QJsonValue node(root);
    for (int i = 0; i < steps.size(); ++i) {
        QJsonValue child;
        if (node.isObject()) {
            const QJsonObject object = node.toObject();
            if (!object.contains(steps.at(i)))
                return QJsonValue();
            child = object.value(steps.at(i));
        } else if (node.isArray()) {
            const QJsonArray array = node.toArray();
            int index = 0;
            if (!arrayIndex(steps.at(i), array.size(), &index))
                return QJsonValue();
            child = array.at(index);
        } else {
            // A plain value met before the steps run out is itself the result: "a.b" in {"a":1}
            // gives 1.
            return node;
        }
        node = child;
    }
    return node;
}

// The default stands in for a missing member and also for a value of another type, because Qt's
// conversions do not turn a number into text or text into a number. The other scalar getters
// behave alike.
QString Json::stringValue(const QString& keyPath, const QString& defaultValue) const
{
    return value(keyPath).toString(defaultValue);
}

// A number with a fraction, such as 2.5, is not cut to an int but gives the default.
int Json::intValue(const QString& keyPath, int defaultValue) const
{
    return value(keyPath).toInt(defaultValue);
}

double Json::doubleValue(const QString& keyPath, double defaultValue) const
{
    return value(keyPath).toDouble(defaultValue);
}

bool Json::boolValue(const QString& keyPath, bool defaultValue) const
{
    return value(keyPath).toBool(defaultValue);
}

QJsonObject Json::objectValue(const QString& keyPath) const
{
    return value(keyPath).toObject();
}

QJsonArray Json::arrayValue(const QString& keyPath) const
{
    return value(keyPath).toArray();
}

// A stored empty array cannot be told from a missing one: both give the default.
QStringList Json::stringListValue(const QString& keyPath, const QStringList& defaultValue) const
{
    const QJsonArray array = arrayValue(keyPath);
    if (array.isEmpty())
        return defaultValue;
    QStringList list;
    list.reserve(array.size());
    // An element that is not a string becomes an empty one, so positions still match the array.
    for (const QJsonValue& element : array)
        list.append(element.toString());
    return list;
}

QList<int> Json::intListValue(const QString& keyPath, const QList<int>& defaultValue) const
{
    const QJsonArray array = arrayValue(keyPath);
    if (array.isEmpty())
        return defaultValue;
    QList<int> list;
    list.reserve(array.size());
    // Elements that are not whole numbers within the range of int become 0 and keep their place.
    for (const QJsonValue& element : array)
        list.append(element.toInt());
    return list;
}

void Json::setValue(const QString& keyPath, const QJsonValue& value)
{
    // Key paths cannot be written without a separator; setMemberValue() works in that case too.
    if (d->separator.isEmpty())
        return;
    // Same precedence as in value(), so an existing member such as "dir/a.txt" is updated in place
    // instead of being split at the dot.
    if (d->isWholeMember(keyPath)) {
        setMemberValue(keyPath, value);
        return;
    }
    const std::optional<QJsonValue> root =
        rebuild(QJsonValue(d->rootObject()), d->steps(keyPath), 0, value);
    // No result means that a step did not fit an array; the document stays as it was.
    if (!root)
        return;
    if (root->isObject())
        d->document.setObject(root->toObject());
    else if (root->isArray())
        d->document.setArray(root->toArray());
}

QJsonValue Json::memberValue(const QString& key) const
{
    if (d->document.isNull())
        return QJsonValue();
    return d->rootObject().value(key);
}

void Json::setMemberValue(const QString& key, const QJsonValue& value)
{
    QJsonObject root = d->rootObject();
    root.insert(key, value);
    d->document.setObject(root);
}

void Json::save()
{
    if (d->filePath.isEmpty())
        return;
    // A null document is passed on as empty bytes, which parse to a null document again when
    // loaded.
    savePrivateFile(d->filePath,
                    d->document.isNull() ? QByteArray() : d->document.toJson(QJsonDocument::Indented));
}

QByteArray Json::readFile(const QString& path)
{
    // A missing file is made, empty, as the user's alone.
    createPrivateFile(path);
    QFile file(path);
    // A file that cannot be opened gives the same empty bytes as an empty one, so callers cannot
    // tell them apart. Text mode turns CRLF line ends into LF.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QByteArray();
    return file.readAll();
}

QJsonObject marginsToJson(const QMarginsF& margins)
{
    QJsonObject object;
    object.insert(QStringLiteral("Left"), margins.left());
    object.insert(QStringLiteral("Top"), margins.top());
    object.insert(QStringLiteral("Right"), margins.right());
    object.insert(QStringLiteral("Bottom"), margins.bottom());
    return object;
}

// Fractions are cut toward zero, so 2.7 written by marginsToJson() comes back as 2 and -2.7 as -2;
// a missing side is 0.
QMargins marginsFromJson(const QJsonObject& object)
{
    return QMargins(int(object.value(QStringLiteral("Left")).toDouble(0)),
                    int(object.value(QStringLiteral("Top")).toDouble(0)),
                    int(object.value(QStringLiteral("Right")).toDouble(0)),
                    int(object.value(QStringLiteral("Bottom")).toDouble(0)));
}

// Stores the width and height instead of the right and bottom edges, which QRect defines as one
// less than left + width and top + height.
QJsonObject rectToJson(const QRect& rect)
{
    QJsonObject object;
    object.insert(QStringLiteral("X"), rect.left());
    object.insert(QStringLiteral("Y"), rect.top());
    object.insert(QStringLiteral("Width"), rect.width());
    object.insert(QStringLiteral("Height"), rect.height());
    return object;
}

// A missing or fractional number reads as 0, so an empty object gives a rectangle without area.
QRect rectFromJson(const QJsonObject& object)
{
    return QRect(object.value(QStringLiteral("X")).toInt(0),
                 object.value(QStringLiteral("Y")).toInt(0),
                 object.value(QStringLiteral("Width")).toInt(0),
                 object.value(QStringLiteral("Height")).toInt(0));
}

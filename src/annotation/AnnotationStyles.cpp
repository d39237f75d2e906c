/*
 * Reads and writes annotation styles as JSON objects, converting between their members and the
 * colours, numbers, dash lists, margins and borders used by the annotation code. Loading and
 * saving each open a store on the resolved path for the length of one call. The scalar readers
 * take a key and a fallback, which they return when the member is absent or not a number. The
 * border readers are built on them, so a partly filled style still gives a value for each property
 * they set.
 */
#include "annotation/AnnotationStyles.h"

#include "annotation/AnnotationBorder.h"
#include "annotation/AnnotationTypes.h"
#include "app/AppPaths.h"
#include "app/Json.h"
#include "document/PdfConversions.h"

#include <QJsonArray>

namespace {

const QString kSeparator = QStringLiteral(".");

} // namespace

namespace AnnotationStyles {

QString filePath(const QString& relativePath)
{
    return AppPaths::writableFile(relativePath);
}

QJsonObject load(const QString& relativePath, const QString& key)
{
    const Json store(filePath(relativePath), kSeparator);
    return store.objectValue(key);
}

QJsonObject load(int type)
{
    return load(annotationDefaultSettingsPath(type), annotationTypeName(type));
}

void save(const QString& relativePath, const QString& key, const QJsonObject& style)
{
    Json store(filePath(relativePath), kSeparator);
    store.setValue(key, style);
    store.save();
}

QJsonObject header(const QString& author)
{
    return QJsonObject{{QStringLiteral("Version"), QStringLiteral("v1.0")}, {QStringLiteral("Author"), author}};
}

// The unsigned ARGB value is reinterpreted as signed: opaque red, 0xFFFF0000, is stored as -65536.
int colorValue(const QColor& color)
{
    return static_cast<int>(color.rgba());
}

QColor color(const QJsonObject& style, const QString& key, quint32 defaultArgb)
{
    const QJsonValue value = style.value(key);
    if (!value.isDouble())
        return colorFromArgb(defaultArgb);
    // The step through qint64 matters because casting a negative double straight to an unsigned
    // type is undefined. -65536 wraps to 0xFFFF0000, and the unsigned form 4294901760 gives the
    // same colour.
    return colorFromArgb(static_cast<quint32>(static_cast<qint64>(value.toDouble())));
}

double number(const QJsonObject& style, const QString& key, double defaultValue)
{
    const QJsonValue value = style.value(key);
    return value.isDouble() ? value.toDouble() : defaultValue;
}

int integer(const QJsonObject& style, const QString& key, int defaultValue)
{
    const QJsonValue value = style.value(key);
    // The cast drops the fraction, so a stored 2.9 reads as 2.
    return value.isDouble() ? static_cast<int>(value.toDouble()) : defaultValue;
}

QVector<int> dashes(const QJsonObject& style, const QString& key)
{
    QVector<int> result;
    const QJsonArray array = style.value(key).toArray();
    // A bad element keeps its place as 0, so later lengths do not shift: ["a", 3] gives 0, 3.
    for (const QJsonValue& element : array)
        result.append(element.isDouble() ? static_cast<int>(element.toDouble()) : 0);
    return result;
}

QJsonValue dashesValue(const QVector<int>& dashes)
{
    QJsonArray array;
    for (int dash : dashes)
        array.append(dash);
    return array;
}

QMarginsF margins(const QJsonObject& style, const QString& key)
{
    const QJsonObject object = style.value(key).toObject();
    const auto member = [&](const char* name) { return object.value(QLatin1String(name)).toDouble(0); };
    return QMarginsF(member("Left"), member("Top"), member("Right"), member("Bottom"));
}

void writeBorder(QJsonObject& style, const AnnotationBorder& border)
{
    style.insert(QStringLiteral("StrokeColor"), colorValue(border.color()));
    style.insert(QStringLiteral("BorderWidth"), double(border.width()));
    style.insert(QStringLiteral("BorderStyle"), border.style());
    style.insert(QStringLiteral("BorderDashs"), dashesValue(border.dashes()));
}

void writeBorderEffect(QJsonObject& style, const AnnotationBorder& border, const QString& kindKey,
                       const QString& intensityKey)
{
    style.insert(kindKey, border.effectKind());
    style.insert(intensityKey, border.cloudIntent());
}

void readBorder(const QJsonObject& style, AnnotationBorder& border, quint32 defaultStroke, bool withDashes)
{
    border.setColor(color(style, QStringLiteral("StrokeColor"), defaultStroke));
    border.setWidth(static_cast<float>(number(style, QStringLiteral("BorderWidth"), 1.0)));
    border.setStyle(integer(style, QStringLiteral("BorderStyle"), 3));
    // When dashes are wanted but absent, the setter still runs with an empty list; without the
    // flag the border's dashes are not touched.
    if (withDashes)
        border.setDashes(dashes(style, QStringLiteral("BorderDashs")));
}

void readBorderEffect(const QJsonObject& style, AnnotationBorder& border, const QString& kindKey, int defaultKind,
                      const QString& intensityKey, int defaultIntensity)
{
    border.setEffectKind(integer(style, kindKey, defaultKind));
    border.setCloudIntent(integer(style, intensityKey, defaultIntensity));
}

} // namespace AnnotationStyles

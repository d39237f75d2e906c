// Default annotation styles: one small JSON file per type code in the user's configuration
// folder ("Settings/Document/Annotation/Default/<Type>.json"), holding the type's style object
// under its display name. Values of the wrong JSON type read as the built-in default.
#pragma once

#include <QColor>
#include <QJsonObject>
#include <QMarginsF>
#include <QString>
#include <QVector>

class AnnotationBorder;

namespace AnnotationStyles {

// Where a style file named by its relative path lives; its folder is created.
QString filePath(const QString& relativePath);

// The style object stored under the key in the file (empty when there is none); the file is
// created, empty, when it is missing.
QJsonObject load(const QString& relativePath, const QString& key);
// The type's style, as the drawing previews read it.
QJsonObject load(int type);
// Stores the object under the key, keeping the file's other keys.
void save(const QString& relativePath, const QString& key, const QJsonObject& style);

// "Version" and "Author", the header of every stored style.
QJsonObject header(const QString& author);

// ARGB as a signed 32-bit number, so that opaque colours are negative.
int colorValue(const QColor& color);
QColor color(const QJsonObject& style, const QString& key, quint32 defaultArgb);
double number(const QJsonObject& style, const QString& key, double defaultValue);
int integer(const QJsonObject& style, const QString& key, int defaultValue);
// Elements that are not numbers read as 0; absent or not an array: empty.
QVector<int> dashes(const QJsonObject& style, const QString& key);
QJsonValue dashesValue(const QVector<int>& dashes);
// Members absent or not numbers read as 0.
QMarginsF margins(const QJsonObject& style, const QString& key);

// "StrokeColor", "BorderWidth", "BorderStyle", "BorderDashs".
void writeBorder(QJsonObject& style, const AnnotationBorder& border);
// "EffectKind"/"CloudIntent" (or the rectangle's "Effect"/"Intent") of the border.
void writeBorderEffect(QJsonObject& style, const AnnotationBorder& border, const QString& kindKey,
                       const QString& intensityKey);
// Applies "StrokeColor" (default red), "BorderWidth" (1) and "BorderStyle" (3); "BorderDashs"
// only when withDashes.
void readBorder(const QJsonObject& style, AnnotationBorder& border, quint32 defaultStroke, bool withDashes);
void readBorderEffect(const QJsonObject& style, AnnotationBorder& border, const QString& kindKey, int defaultKind,
                      const QString& intensityKey, int defaultIntensity);

} // namespace AnnotationStyles

// The user's watermark templates, kept in the XML file "WatermarkConfig.config" of the user's
// data folder: root "WatermarkConfig", its child "CustomInfos", one "WatermarkInfo" element per
// template with the 28 fields as child elements. Every change is written at once. A file that
// does not parse gives an empty library and is replaced only when a template is saved.
#pragma once

#include "document/WatermarkInfo.h"

#include <QDomDocument>
#include <QList>
#include <QString>

class WatermarkLibrary {
public:
    static const QString kFileName;

    // The file in the user's data folder.
    static QString defaultPath();
    // directory joined with the file's name.
    static QString configFilePath(const QString& directory);

    explicit WatermarkLibrary(const QString& path = defaultPath());

    // Reads the file again; a missing file is written as an empty library first. Records with a
    // field too long are skipped, numbers out of range take their defaults.
    void load();
    const QList<WatermarkInfo>& templates() const { return m_templates; }

    void append(const WatermarkInfo& info);
    // Nothing happens for a position outside the list.
    void update(int position, const WatermarkInfo& info);
    void remove(int position);

private:
    // An empty library: declaration, root with its two namespace attributes, "CustomInfos".
    static QDomDocument emptyLibrary();
    // Replaces the file whole; a file that cannot be written is left as it was.
    void write() const;
    QDomElement customInfos() const;

    QString m_path;
    QDomDocument m_document;
    QList<WatermarkInfo> m_templates;
    // The element of each template, in the list's order.
    QList<QDomElement> m_elements;
};

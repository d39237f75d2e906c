/*
 * Keeps a list of watermark templates in step with the XML tree they came from. load fills
 * m_templates and m_elements together; append, update and remove then change the entry and the
 * element at the same position and save the whole tree through write. The two lists must stay
 * parallel, because a position in one is used to find the element in the other.
 */
#include "protection/WatermarkLibrary.h"

#include "app/AppPaths.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <spdlog/spdlog.h>

const QString WatermarkLibrary::kFileName = QStringLiteral("WatermarkConfig.config");

QString WatermarkLibrary::defaultPath()
{
    return AppPaths::writableFile(kFileName);
}

QString WatermarkLibrary::configFilePath(const QString& directory)
{
    return directory + QLatin1Char('/') + kFileName;
}

WatermarkLibrary::WatermarkLibrary(const QString& path) : m_path(path) {}

QDomDocument WatermarkLibrary::emptyLibrary()
{
    QDomDocument document;
    document.appendChild(
        document.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = document.createElement(QStringLiteral("WatermarkConfig"));
    root.setAttribute(QStringLiteral("xmlns:xsi"), QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"));
    root.setAttribute(QStringLiteral("xmlns:xsd"), QStringLiteral("http://www.w3.org/2001/XMLSchema"));
    // Has to be the first child of the root, since customInfos looks nowhere else.
    root.appendChild(document.createElement(QStringLiteral("CustomInfos")));
    document.appendChild(root);
    return document;
}

void WatermarkLibrary::load()
{
    m_templates.clear();
    m_elements.clear();
    m_document = QDomDocument();
    if (!QFile::exists(m_path)) {
        m_document = emptyLibrary();
        write();
    }
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString error;
    int line = 0;
    if (!m_document.setContent(&file, false, &error, &line)) {
        spdlog::warn("水印模板文件无法读取（第{}行：{}），模板为空", line, error.toStdString());
        // Drops whatever was parsed, so customInfos returns a null element and the next append
        // builds a new tree.
        m_document = QDomDocument();
        return;
    }
    const QDomElement infos = customInfos();
    for (QDomElement element = infos.firstChildElement(); !element.isNull(); element = element.nextSiblingElement()) {
        // Skipped elements, here and below, stay in the tree and are written back with it. They
        // get no position in the list, so a template's position need not equal its place among the
        // XML children.
        if (element.tagName() != QLatin1String("WatermarkInfo"))
            continue;
        WatermarkInfo info = WatermarkInfo::fromElement(element);
        if (!info.isReadable()) {
            spdlog::warn("水印模板第{}条过长，跳过", m_templates.size() + 1);
            continue;
        }
        info.normalize();
        m_templates << info;
        m_elements << element;
    }
}

QDomElement WatermarkLibrary::customInfos() const
{
    const QDomNode first = m_document.documentElement().firstChild();
    return first.isElement() ? first.toElement() : QDomElement();
}

void WatermarkLibrary::append(const WatermarkInfo& info)
{
    // Added to the list before the branch, so the rebuilding loop below writes the new template
    // along with the others and needs no separate step for it.
    m_templates << info;
    if (customInfos().isNull()) {
        // The file was unreadable: the library starts afresh with what the list holds now.
        m_document = emptyLibrary();
        m_elements.clear();
        QDomElement infos = customInfos();
        for (const WatermarkInfo& kept : qAsConst(m_templates))
            m_elements << infos.appendChild(kept.toElement(m_document)).toElement();
    } else {
        // The element returned by customInfos shares its node with m_document, so appending to it
        // changes the tree that write saves.
        m_elements << customInfos().appendChild(info.toElement(m_document)).toElement();
    }
    write();
}

void WatermarkLibrary::update(int position, const WatermarkInfo& info)
{
    if (position < 0 || position >= m_templates.size())
        return;
    m_templates[position] = info;
    QDomElement element = m_elements.value(position);
    if (element.isNull())
        return;
    // The fields are rewritten inside the existing element instead of replacing it. Its place in
    // the file and the handle in m_elements stay valid, and a field the file lacked is created.
    for (int field = 0; field < WatermarkInfo::FieldCount; ++field) {
        const QString name = WatermarkInfo::fieldName(field);
        QDomElement child = element.firstChildElement(name);
        if (child.isNull())
            child = element.appendChild(m_document.createElement(name)).toElement();
        // An element stored empty has no text node yet.
        while (child.hasChildNodes())
            child.removeChild(child.firstChild());
        child.appendChild(m_document.createTextNode(info[WatermarkInfo::Field(field)]));
    }
    write();
}

void WatermarkLibrary::remove(int position)
{
    if (position < 0 || position >= m_templates.size())
        return;
    m_templates.removeAt(position);
    // Taken out of both lists at once to keep them parallel: with three templates, removing
    // position 1 moves the former position 2 to 1 in each.
    QDomElement element = m_elements.takeAt(position);
    if (element.isNull())
        return;
    // Removal goes through the stored element's parent and not by child index, because skipped
    // elements may lie between the templates.
    element.parentNode().removeChild(element);
    write();
}

void WatermarkLibrary::write() const
{
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        spdlog::warn("水印模板文件无法写入：{}", m_path.toStdString());
        return;
    }
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    m_document.save(stream, 4, QDomNode::EncodingFromDocument);
    // Pushes the text still buffered in the stream into the file. It must come before commit,
    // which puts the finished file in place of the old one.
    stream.flush();
    file.commit();
}

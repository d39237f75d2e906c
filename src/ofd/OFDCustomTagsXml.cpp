/*
 * Writes a custom-tag tree as XML and looks up the text behind a single tag path. A leaf does not
 * hold text but page and object ids, so TaggedTextReader collects a page's text objects with their
 * tag ids, keeps them per page and joins those the leaf names. The XML export walks the tree
 * recursively with one reader for the whole run and gives up at the first name XML cannot take.
 * The path lookup walks down child by child and reads the text of the leaf it ends at.
 */
#include "ofd/OFDCustomTagsXml.h"

#include "document/PdfConversions.h"
#include "ofd/OFDCustomTagNodes.h"

#include <kestrum/content.h>
#include <kestrum/document.h>

#include <QDomDocument>
#include <QTextStream>

using nsKestrum::IOFDCustomTagBranch;
using nsKestrum::IOFDCustomTagNode;
using nsKestrum::PdfAutoPtr;

namespace {

// Both ends of a range belong to it.
bool inRanges(uint c, std::initializer_list<std::pair<uint, uint>> ranges)
{
    for (const auto& r : ranges)
        if (c >= r.first && c <= r.second)
            return true;
    return false;
}

// Takes whole code points, as toUcs4() gives them. A tag name such as 电子公文 passes: 电 is 0x7535,
// within 0x3001 to 0xD7FF. A colon is allowed too, so prefixed names pass.
bool isNameStart(uint c)
{
    return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
           || inRanges(c, {{0xC0, 0xD6}, {0xD8, 0xF6}, {0xF8, 0x2FF}, {0x370, 0x37D}, {0x37F, 0x1FFF}, {0x200C, 0x200D},
                           {0x2070, 0x218F}, {0x2C00, 0x2FEF}, {0x3001, 0xD7FF}, {0xF900, 0xFDCF}, {0xFDF0, 0xFFFD},
                           {0x10000, 0xEFFFF}});
}

bool isNameChar(uint c)
{
    return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7
           || inRanges(c, {{0x300, 0x36F}, {0x203F, 0x2040}});
}

// Characters XML 1.0 cannot carry are left out of the text.
QString xmlText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const uint c : text.toUcs4())
        if (c == 0x9 || c == 0xA || c == 0xD || inRanges(c, {{0x20, 0xD7FF}, {0xE000, 0xFFFD}, {0x10000, 0x10FFFF}}))
            out.append(QString::fromUcs4(&c, 1));
    return out;
}

QString nameOf(IOFDCustomTagNode* node)
{
    return toQString(PdfAutoPtr<nsKestrum::IPDFWideString>(node->GetName()));
}

// Children of a branch in order (none for any other node).
template <class Visit>
void forEachChild(IOFDCustomTagNode* node, Visit visit)
{
    if (!node || node->GetNodeType() != 1)
        return;
    const PdfAutoPtr<nsKestrum::IOFDCustomTagNodeList> children(static_cast<IOFDCustomTagBranch*>(node)->GetChildren());
    const PdfAutoPtr<nsKestrum::IPDFIterator<IOFDCustomTagNode*>> it(children ? children->Begin() : nullptr);
    while (it && it->MoveNext()) {
        const PdfAutoPtr<IOFDCustomTagNode> child(it->Current());
        if (child && !visit(child.get()))
            return;
    }
}

class XmlBuilder {
public:
    XmlBuilder(nsKestrum::IPDFDocument* document) : m_texts(document) {}

    // False when a name is refused (named in m_refused).
    bool append(QDomNode& parent, IOFDCustomTagNode* node, int depth)
    {
        const QString name = nameOf(node);
        // Depths 0 to 256 are written. A deeper node is refused as well, so m_refused can hold a
        // name that is valid in itself.
        if (!isXmlName(name) || depth > 256) {
            m_refused = name;
            return false;
        }
        QDomElement element = m_dom.createElement(name);
        const PdfAutoPtr<nsKestrum::IPDFReadOnlyDictionary> attributes(node->GetAttributes());
        const PdfAutoPtr<nsKestrum::IPDFReadOnlyDictionary::Iterator> it(attributes ? attributes->Begin() : nullptr);
        while (it && it->MoveNext()) {
            nsKestrum::IPDFByteString* key = nullptr;
            nsKestrum::IPDFUnknown* value = nullptr;
            const int type = it->GetEntry(&key, &value);
            const PdfAutoPtr<nsKestrum::IPDFByteString> heldKey(key);
            // Only values of types 4 to 7 are held and released as counted objects. Of these, type
            // 4, a byte string, is the one that becomes an attribute.
            const PdfAutoPtr<nsKestrum::IPDFUnknown> heldValue(type >= 4 && type <= 7 ? value : nullptr);
            if (type != 4)
                continue;
            const QString attribute = toQString(heldKey);
            if (!isXmlName(attribute)) {
                // The refused name reads as node name, @, attribute name, so a message can point
                // to the place.
                m_refused = name + QLatin1Char('@') + attribute;
                return false;
            }
            // The inner pointer takes a further reference because heldValue releases its own at
            // the end of the pass.
            element.setAttribute(attribute, xmlText(toQString(PdfAutoPtr<nsKestrum::IPDFByteString>(
                                                   static_cast<nsKestrum::IPDFByteString*>(value), true))));
        }
        bool ok = true;
        if (node->GetNodeType() == 1)
            forEachChild(node, [&](IOFDCustomTagNode* child) { return ok = append(element, child, depth + 1); });
        else if (node->GetNodeType() == 2)
            element.appendChild(m_dom.createTextNode(xmlText(m_texts.textOf(node))));
        // The element is attached even after a refused child; customTagsXml() then discards the
        // whole document.
        parent.appendChild(element);
        return ok;
    }

    QDomDocument m_dom;
    TaggedTextReader m_texts;
    // Set at the level that fails; the levels above return false without changing it.
    QString m_refused;
};

} // namespace

TaggedObjects taggedObjectsOf(IOFDCustomTagNode* node)
{
    TaggedObjects objects;
    if (!node || node->GetNodeType() != 2)
        return objects;
    const PdfAutoPtr<nsKestrum::IOFDCustomTagDataList> datas(static_cast<nsKestrum::IOFDCustomTagLeaf*>(node)->GetDatas());
    const PdfAutoPtr<nsKestrum::IPDFIterator<nsKestrum::IOFDCustomTagData*>> it(datas ? datas->Begin() : nullptr);
    while (it && it->MoveNext()) {
        const PdfAutoPtr<nsKestrum::IOFDCustomTagData> data(it->Current());
        if (data)
            objects[int(data->GetPageId())].insert(int(data->GetObjectId()));
    }
    return objects;
}

// The first character has the stricter rule: "a1" is a name and "1a" is not. Empty text is
// refused.
bool isXmlName(const QString& text)
{
    const QVector<uint> chars = text.toUcs4();
    if (chars.isEmpty() || !isNameStart(chars.first()))
        return false;
    return std::all_of(chars.begin() + 1, chars.end(), isNameChar);
}

TaggedTextReader::TaggedTextReader(nsKestrum::IPDFDocument* document)
    : m_document(document), m_pages(document ? document->GetPages() : nullptr)
{
}

TaggedTextReader::~TaggedTextReader() = default;

const QVector<TaggedTextReader::TextObject>& TaggedTextReader::pageObjects(int pageIndex)
{
    auto found = m_objects.find(pageIndex);
    if (found != m_objects.end())
        return *found;
    // The entry is made before the page is read, so a page that cannot be found keeps an empty
    // list and is not searched for again.
    QVector<TextObject>& list = m_objects[pageIndex];
    if (!m_pages)
        return list;
    // Positions normally equal indexes; any other page is found by its index.
    int position = pageIndex;
    PdfAutoPtr<nsKestrum::IPDFDocPage> page(position >= 0 && position < m_pages->GetCount() ? m_pages->GetPage(position)
                                                                                            : nullptr);
    // For index 5, position 5 is tried first. If the page there reports another index, all
    // positions are scanned until one reports 5.
    if (!page || page->GetIndex() != pageIndex) {
        page.reset();
        for (int i = 0; i < m_pages->GetCount() && !page; ++i) {
            PdfAutoPtr<nsKestrum::IPDFDocPage> other(m_pages->GetPage(i));
            if (other && other->GetIndex() == pageIndex)
                page = other;
        }
    }
    const PdfAutoPtr<nsKestrum::IPDFPageObjects> objects(page ? page->GetPageObjects() : nullptr);
    const PdfAutoPtr<nsKestrum::IPDFPageObjectIterator> it(objects ? objects->Begin() : nullptr);
    while (it && it->MoveNext()) {
        const PdfAutoPtr<nsKestrum::IPDFPageObject> object(it->Current());
        if (!object || object->GetType() != nsKestrum::PageObjectText)
            continue;
        const int id = GetOFDCustomObjectId(object.get());
        // Objects without a tag id are left out, so no leaf can match them.
        if (id != -1)
            list.append({id, toQString(PdfAutoPtr<nsKestrum::IPDFWideString>(object->GetText()))});
    }
    return list;
}

// Within a page the text follows the order of the page's objects, not of the leaf's records: if
// the page holds ids 3 and 7 in that order, 3 comes first even when the leaf lists 7 first. The
// pieces are joined without a separator.
QString TaggedTextReader::textOf(IOFDCustomTagNode* leaf)
{
    QString text;
    for (const auto& page : taggedObjectsOf(leaf))
        for (const TextObject& object : pageObjects(page.first))
            if (page.second.count(object.id))
                text += object.text;
    return text;
}

QByteArray customTagsXml(IOFDCustomTagNode* root, nsKestrum::IPDFDocument* document, QString* refusedName)
{
    if (!root)
        return QByteArray();
    XmlBuilder builder(document);
    builder.m_dom.appendChild(builder.m_dom.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    // A refusal gives empty bytes and sets refusedName. A null root gives empty bytes too but
    // leaves refusedName untouched, which lets a caller tell the two apart.
    if (!builder.append(builder.m_dom, root, 0)) {
        if (refusedName)
            *refusedName = builder.m_refused;
        return QByteArray();
    }
    QByteArray bytes;
    QTextStream stream(&bytes);
    stream.setCodec("UTF-8");
    builder.m_dom.save(stream, 4, QDomNode::EncodingFromDocument);
    // The stream buffers its output, so bytes is complete only after this call.
    stream.flush();
    return bytes;
}

// The path starts below the root, whose name is checked but not part of it: 公文体/主体/标题 takes three
// steps. One trailing slash is accepted; an empty path or a doubled slash makes an empty step,
// which is no XML name, and the result is empty.
QString taggedTextAt(IOFDCustomTagNode* root, nsKestrum::IPDFDocument* document, const QString& tagPath)
{
    if (!root || nameOf(root) != QStringLiteral("电子公文"))
        return QString();
    QString path = tagPath;
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    PdfAutoPtr<IOFDCustomTagNode> node(root, true);
    int from = 0;
    // After the last step from is one past the size, which ends the loop. For "a/b" it runs 0, 2,
    // 4 against a size of 3.
    while (from <= path.size()) {
        int slash = path.indexOf(QLatin1Char('/'), from);
        if (slash < 0)
            slash = path.size();
        const QString step = path.mid(from, slash - from);
        if (!isXmlName(step))
            return QString();
        PdfAutoPtr<IOFDCustomTagNode> next;
        forEachChild(node.get(), [&](IOFDCustomTagNode* child) {
            if (nameOf(child) != step)
                return true;
            // The first child of that name wins, and a later sibling with the same name cannot be
            // reached.
            next = PdfAutoPtr<IOFDCustomTagNode>(child, true);
            return false;
        });
        if (!next)
            return QString();
        node = next;
        from = slash + 1;
    }
    if (node->GetNodeType() != 2)
        return QString();
    const QString text = TaggedTextReader(document).textOf(node.get());
    // Text of white space alone counts as none; any other text is returned untrimmed.
    return text.trimmed().isEmpty() ? QString() : text;
}

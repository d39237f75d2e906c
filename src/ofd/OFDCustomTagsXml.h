// The texts a custom-tag tree tags on the pages: per leaf, as an XML document of the whole tree,
// and for one tag path.
#pragma once

#include <kestrum/customtags.h>
#include <kestrum/document.h>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <map>
#include <set>

namespace nsKestrum {
class IPDFDocument;
class IPDFDocPage;
class IPDFDocPages;
}

// Page index → ids of the page objects one leaf tags.
using TaggedObjects = std::map<int, std::set<int>>;

// The data records of a leaf (none for any other node).
TaggedObjects taggedObjectsOf(nsKestrum::IOFDCustomTagNode* node);

// Whether the text is an XML name (XML 1.0 Name production).
bool isXmlName(const QString& text);

// Reads the tagged texts of leaves, each page's text objects fetched once.
class TaggedTextReader {
public:
    explicit TaggedTextReader(nsKestrum::IPDFDocument* document);
    ~TaggedTextReader();

    // The texts of the leaf's text objects, pages in document order, objects in page order.
    QString textOf(nsKestrum::IOFDCustomTagNode* leaf);

private:
    struct TextObject {
        int id;
        QString text;
    };
    const QVector<TextObject>& pageObjects(int pageIndex);

    nsKestrum::IPDFDocument* m_document;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPages> m_pages;
    QHash<int, int> m_positionOfIndex; // page index → position in the page collection
    QHash<int, QVector<TextObject>> m_objects;
};

// The tree as XML (UTF-8, declaration, 4-space indent), every leaf holding its tagged text and
// every byte-string attribute written. Empty when a node or attribute name is no XML name;
// refusedName then tells which.
QByteArray customTagsXml(nsKestrum::IOFDCustomTagNode* root, nsKestrum::IPDFDocument* document,
                         QString* refusedName);

// The text of the leaf at tagPath ("公文体/版头/份号", one trailing "/" allowed) below a root
// named 电子公文: each step a child name. Empty for a branch, a missing node or a step that is
// no XML name; walks at most one node per step.
QString taggedTextAt(nsKestrum::IOFDCustomTagNode* root, nsKestrum::IPDFDocument* document, const QString& tagPath);

#include "ofd/ofd-page-turn.h"

#include "core/annot-fields.h"
#include "core/geometry.h"
#include "ofd/ofd-annot-store.h"
#include "ofd/ofd-appearance.h"
#include "ofd/ofd-document.h"
#include "ofd/ofd-part-names.h"
#include "ofd/ofd-preferences.h"
#include "ofd/ofd-unit-map.h"
#include "ofd/ofd-writer-device.h"
#include "ofd/ofd-xml.h"

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace kestrum::ofd {

namespace {

const char* const kBoxes[] = {"PhysicalBox", "ApplicationBox", "ContentBox", "BleedBox", "CropBox"};

bool sameMap(const fz_matrix& a, const fz_matrix& b)
{
    const float d[] = {a.a - b.a, a.b - b.b, a.c - b.c, a.d - b.d, a.e - b.e, a.f - b.f};
    for (float v : d)
        if (std::fabs(v) > 1e-4f)
            return false;
    return true;
}

// Carries the boxes of an Area by m.
void mapArea(pugi::xml_node area, const fz_matrix& m)
{
    for (pugi::xml_node n = area.first_child(); n; n = n.next_sibling()) {
        fz_rect r;
        for (const char* name : kBoxes)
            if (isElement(n, name) && parseBox(n.child_value(), &r))
                n.text().set(boxText(fz_transform_rect(r, m)).c_str());
    }
}

// Carries a page or template part by m: the boxes of its Area and its layers.
void mapPagePart(pugi::xml_node page, const fz_matrix& m)
{
    mapArea(child(page, "Area"), m);
    for (pugi::xml_node layer = child(page, "Content").first_child(); layer; layer = layer.next_sibling())
        if (isElement(layer, "Layer"))
            mapBlock(layer, m);
}

// Gives a page an Area of its own (the document's PageArea when it has none) holding the
// physical box it is drawn with.
void ownArea(pugi::xml_node page, const pugi::xml_node& common, const fz_rect& physical)
{
    const std::string prefix = prefixOf(page);
    const bool had = bool(child(page, "Area"));
    pugi::xml_node area = ensureChildBefore(page, prefix, "Area", {"Content", "Actions"});
    if (!had) {
        for (pugi::xml_node n = common.first_child(); n; n = n.next_sibling())
            if (n.type() == pugi::node_element)
                area.append_child((prefix + localName(n)).c_str()).text().set(n.child_value());
    }
    ensureChildBefore(area, prefix, "PhysicalBox", {"ApplicationBox", "ContentBox", "BleedBox", "CropBox"})
        .text()
        .set(boxText(physical).c_str());
}

// Carries the margins of an annotation's frame (left bottom right top, inside its box) from box
// to moved, the box m made of it.
void mapMargins(pugi::xml_node annot, const fz_rect& box, const fz_rect& moved, const fz_matrix& m)
{
    for (pugi::xml_node p = child(annot, "Parameters").first_child(); p; p = p.next_sibling()) {
        if (!isElement(p, "Parameter") || std::strcmp(p.attribute("Name").value(), fieldName(AnnotField::Margins)))
            continue;
        std::vector<float> v;
        parseNumbers(p.child_value(), &v);
        if (v.size() != 4)
            return;
        const fz_rect inner = fz_transform_rect(fz_make_rect(box.x0 + v[0], box.y0 + v[3], box.x1 - v[2], box.y1 - v[1]), m);
        p.text().set((decimal(inner.x0 - moved.x0) + ' ' + decimal(moved.y1 - inner.y1) + ' ' + decimal(moved.x1 - inner.x1)
                      + ' ' + decimal(inner.y0 - moved.y0)).c_str());
        return;
    }
}

// Carries an Annot element by m: its appearances, point parameters and frame margins.
void mapAnnot(pugi::xml_node annot, const fz_matrix& m)
{
    fz_rect box = fz_empty_rect;
    fz_rect moved = fz_empty_rect;
    for (pugi::xml_node ap = annot.first_child(); ap; ap = ap.next_sibling()) {
        if (!isElement(ap, "Appearance"))
            continue;
        fz_rect r;
        if (!parseBox(ap.attribute("Boundary").value(), &r)) {
            mapBlock(ap, m);
            continue;
        }
        const fz_rect to = fz_transform_rect(r, m);
        mapBlock(ap, boxSpaceMap(r, m));
        setAttribute(ap, "Boundary", boxText(to));
        box = fz_is_empty_rect(box) ? r : fz_union_rect(box, r);
        moved = fz_is_empty_rect(moved) ? to : fz_union_rect(moved, to);
    }
    mapPointParameters(annot, m);
    if (!fz_is_empty_rect(box))
        mapMargins(annot, box, moved, m);
}

// An annotation drawn turned for its page (stamps and text; others only when they say so) is
// turned as much less once the page is written turned by rotation.
void turnDrawing(pugi::xml_node annot, int rotation)
{
    std::string text;
    const bool stated = readAnnotParam(annot, fieldName(AnnotField::Rotation), &text);
    int turn = 0;
    if (stated) {
        std::vector<float> v;
        parseNumbers(text.c_str(), &v);
        turn = v.size() == 1 ? normalizeRotation(v[0]) : 0;
    }
    const int subtype = subtypeOfElement(annot);
    if (!stated && subtype != SubtypeStamp && subtype != SubtypeFreeText && subtype != SubtypeCallout
        && subtype != SubtypeTypeWriter)
        return;
    const int turned = normalizeRotation(turn - rotation);
    writeAnnotField(annot, AnnotField::Rotation, turned ? AnnotValue::number(turned) : AnnotValue::none(),
                    [] { return fz_identity; });
}

// A reference from the part at base that resolves to part: relative below its folder, else from
// the package root.
std::string referenceFrom(const Document& doc, const std::string& base, const Part& part)
{
    const std::string folder = Package::folderOf(base);
    if (Package::inFolder(part, folder)) {
        const std::string relative = part.name().substr(folder.size());
        if (doc.partKey(Package::resolve(base, relative)) == part)
            return relative;
    }
    return "/" + part.name();
}

// The node of copy at the place node has in its own document.
pugi::xml_node counterpart(const pugi::xml_node& node, const pugi::xml_document& copy)
{
    std::vector<int> steps;
    for (pugi::xml_node n = node; n && n.type() != pugi::node_document; n = n.parent()) {
        int at = 0;
        for (pugi::xml_node s = n.previous_sibling(); s; s = s.previous_sibling())
            ++at;
        steps.push_back(at);
    }
    pugi::xml_node n = copy;
    for (auto it = steps.rbegin(); it != steps.rend() && n; ++it) {
        n = n.first_child();
        for (int i = 0; i < *it && n; ++i)
            n = n.next_sibling();
    }
    return n;
}

// How a turn writes a part: as a page's content, as a template or as an annotation file, by the
// map of the page using it.
enum class Role { Content, Template, Annotations };

// The ways parts are written, by part. A part written one way only, and reached by nothing else,
// is turned in place; otherwise the users that are not turned keep it and each other way gets a
// copy.
class Uses {
public:
    void add(const Part& part, Role role, const fz_matrix& m)
    {
        std::vector<Way>& ways = m_ways[part];
        if (find(ways, role, m) == ways.size())
            ways.push_back(Way{role, m});
    }
    bool several(const Part& part) const
    {
        auto found = m_ways.find(part);
        return found != m_ways.end() && found->second.size() > 1;
    }
    // Position of a way among the part's.
    size_t indexOf(const Part& part, Role role, const fz_matrix& m) const { return find(m_ways.at(part), role, m); }

private:
    struct Way {
        Role role;
        fz_matrix map;
    };
    static size_t find(const std::vector<Way>& ways, Role role, const fz_matrix& m)
    {
        for (size_t i = 0; i < ways.size(); ++i)
            if (ways[i].role == role && sameMap(ways[i].map, m))
                return i;
        return ways.size();
    }
    std::map<Part, std::vector<Way>> m_ways;
};

// Set while a turn asks what names its parts: the index then reads the parts as they are, unturned.
thread_local bool t_askingNames = false;

// One writing of a document body's turned pages.
class Turner {
public:
    Turner(fz_context* ctx, Document& doc, WrittenParts* parts) : m_ctx(ctx), m_doc(doc), m_parts(*parts) {}

    void run()
    {
        const int count = m_doc.pageCount();
        std::vector<fz_matrix> turns(size_t(count), fz_identity);
        std::vector<std::unique_ptr<pugi::xml_document>> contents;
        contents.resize(size_t(count));
        bool any = false;
        for (int i = 0; i < count; ++i)
            any = any || m_doc.page(i).rotation != 0;
        if (!any)
            return;
        readTemplates();
        for (int i = 0; i < count; ++i) {
            if (m_doc.page(i).rotation)
                turns[size_t(i)] = pageTurn(m_ctx, m_doc, i);
            const fz_matrix& m = turns[size_t(i)];
            for (const std::string& file : m_doc.annotationFiles(m_doc.page(i).ofdId))
                m_uses.add(m_doc.partKey(file), Role::Annotations, m);
            contents[size_t(i)] = m_doc.pageXml(m_ctx, i);
            if (!contents[size_t(i)])
                continue;
            m_uses.add(m_doc.partKey(m_doc.page(i).path), Role::Content, m);
            for (pugi::xml_node t = contents[size_t(i)]->document_element().first_child(); t; t = t.next_sibling()) {
                auto tpl = isElement(t, "Template") ? m_templates.find(attrId(t, "TemplateID")) : m_templates.end();
                if (tpl != m_templates.end())
                    m_uses.add(tpl->second.path, Role::Template, m);
            }
        }
        m_nextId = m_doc.unitIdBase();
        const unsigned firstId = m_nextId;
        for (int i = 0; i < count; ++i)
            if (m_doc.page(i).rotation && contents[size_t(i)])
                turnPage(i, std::move(contents[size_t(i)]), turns[size_t(i)]);
        if (m_nextId != firstId) {
            pugi::xml_node common = child(documentCopy().document_element(), "CommonData");
            pugi::xml_node max = child(common, "MaxUnitID");
            if (!max)
                max = common.prepend_child((prefixOf(common) + "MaxUnitID").c_str());
            max.text().set(m_nextId);
        }
    }

private:
    struct Template {
        pugi::xml_node node; // its TemplatePage element
        Part path;
    };

    void readTemplates()
    {
        const pugi::xml_node common = child(m_doc.documentXml().document_element(), "CommonData");
        for (pugi::xml_node n = common.first_child(); n; n = n.next_sibling()) {
            const unsigned id = attrId(n, "ID");
            const std::string path = Package::resolve(m_doc.documentPath(), trimmed(n.attribute("BaseLoc").value()));
            if (isElement(n, "TemplatePage") && id && !path.empty())
                m_templates.emplace(id, Template{n, m_doc.partKey(path)});
        }
    }

    // The body's annotation list, as Document.xml names it.
    std::string listPath() const
    {
        const std::string ref = childText(m_doc.documentXml().document_element(), "Annotations");
        return ref.empty() ? std::string() : Package::resolve(m_doc.documentPath(), ref);
    }

    // What names the parts other than the uses a turn counts (a page's content, a template, a
    // page's annotation file as the body's list gives it): other parts, and the other values of
    // Document.xml and of the list. Read once, from the parts as saving would store them unturned.
    void readOtherNames()
    {
        if (m_index)
            return;
        struct Asking {
            Asking() { t_askingNames = true; }
            ~Asking() { t_askingNames = false; }
        } asking;
        m_index = NameIndex::build(m_ctx, m_doc, m_doc.share()->names.get());
        const pugi::xml_node root = m_doc.documentXml().document_element();
        m_otherNames = namedBy(m_doc, m_doc.documentPath(), m_doc.documentXml(),
                               [&](const pugi::xml_node& element, const char* attribute) {
                                   if (!attribute)
                                       return isElement(element, "Annotations") && element.parent() == root;
                                   return !std::strcmp(attribute, "BaseLoc") &&
                                          ((isElement(element, "Page") && isElement(element.parent(), "Pages")) ||
                                           isElement(element, "TemplatePage"));
                               });
        const Part list = m_doc.partKey(listPath());
        pugi::xml_document scratch;
        if (const pugi::xml_document* xml = list.empty() ? nullptr : m_doc.readPart(m_ctx, list.name(), &scratch)) {
            const std::set<Part> named = namedBy(m_doc, list.name(), *xml, [](const pugi::xml_node& element, const char* attribute) {
                return !attribute && isElement(element, "FileLoc") && isElement(element.parent(), "Page");
            });
            m_otherNames.insert(named.begin(), named.end());
        }
        m_sharedList = !list.empty() && (m_otherNames.count(list) || m_index->names(list, {m_doc.partKey(m_doc.documentPath())}));
    }

    // Whether anything but the uses counted reaches the part.
    bool reachedOtherwise(const Part& part, Role role)
    {
        readOtherNames();
        const std::set<Part> counted = {m_doc.partKey(m_doc.documentPath()), m_doc.partKey(listPath())};
        return m_otherNames.count(part) || m_index->names(part, counted) || (role == Role::Annotations && m_sharedList);
    }

    // The part a turn writes the part to: itself, or a copy beside it for this way.
    Part written(const Part& part, Role role, const fz_matrix& m, std::map<std::pair<Part, size_t>, Part>* copies)
    {
        if (!m_uses.several(part) && !reachedOtherwise(part, role))
            return part;
        return copyOf(part, m_uses.indexOf(part, role, m), copies, part);
    }

    pugi::xml_document& documentCopy()
    {
        if (!m_documentCopy) {
            auto copy = std::make_unique<pugi::xml_document>();
            copy->reset(m_doc.documentXml());
            m_documentCopy = copy.get();
            m_parts[m_doc.partKey(m_doc.documentPath())] = std::move(copy);
        }
        return *m_documentCopy;
    }

    // The annotation list as it is written, null when it cannot be read; a copy of its own when
    // something else reads it too.
    pugi::xml_document* listCopy()
    {
        if (m_listCopy || m_listRead)
            return m_listCopy;
        m_listRead = true;
        readOtherNames();
        const Part list = m_doc.partKey(listPath());
        pugi::xml_document scratch;
        const pugi::xml_document* xml = list.empty() ? nullptr : m_doc.readPart(m_ctx, list.name(), &scratch);
        if (!xml)
            return nullptr;
        auto copy = std::make_unique<pugi::xml_document>();
        copy->reset(*xml);
        m_listTarget = list;
        if (m_sharedList) {
            m_listTarget = freePartBeside(list);
            child(documentCopy().document_element(), "Annotations")
                .text()
                .set(referenceFrom(m_doc, m_doc.documentPath(), m_listTarget).c_str());
        }
        m_listCopy = copy.get();
        m_parts[m_listTarget] = std::move(copy);
        return m_listCopy;
    }

    void turnPage(int index, std::unique_ptr<pugi::xml_document> content, const fz_matrix& m)
    {
        PageEntry& entry = m_doc.page(index);
        const Part path = m_doc.partKey(entry.path);
        const Part target = written(path, Role::Content, m, &m_contentCopies);
        if (target != path) {
            pugi::xml_node node = counterpart(entry.node, documentCopy());
            setAttribute(node, "BaseLoc", referenceFrom(m_doc, m_doc.documentPath(), target));
        }
        if (entry.ofdId)
            for (const std::string& file : m_doc.annotationFiles(entry.ofdId))
                turnAnnotations(entry.ofdId, file, m, entry.rotation);
        if (m_parts.count(target))
            return; // a content part of several pages turned alike
        pugi::xml_node page = content->document_element();
        const pugi::xml_node common = child(child(m_doc.documentXml().document_element(), "CommonData"), "PageArea");
        ownArea(page, common, m_doc.pageBoxes(m_ctx, index).physical);
        mapPagePart(page, m);
        for (pugi::xml_node t = page.first_child(); t; t = t.next_sibling())
            if (isElement(t, "Template"))
                turnTemplate(t, m);
        m_parts[target] = std::move(content);
    }

    void turnTemplate(pugi::xml_node use, const fz_matrix& m)
    {
        const unsigned id = attrId(use, "TemplateID");
        auto found = m_templates.find(id);
        if (found == m_templates.end())
            return;
        const Template& tpl = found->second;
        Part target = tpl.path;
        if (m_uses.several(tpl.path) || reachedOtherwise(tpl.path, Role::Template)) {
            // A copy under an ID of its own, for each template and way.
            const std::pair<unsigned, size_t> key(id, m_uses.indexOf(tpl.path, Role::Template, m));
            auto made = m_templateCopies.find(key);
            if (made == m_templateCopies.end()) {
                const Part copy = freePartBeside(tpl.path);
                const unsigned copyId = ++m_nextId;
                made = m_templateCopies.emplace(key, std::make_pair(copy, copyId)).first;
                pugi::xml_node original = counterpart(tpl.node, documentCopy());
                pugi::xml_node added = original.parent().insert_copy_after(original, original);
                setAttribute(added, "ID", std::to_string(copyId));
                setAttribute(added, "BaseLoc", referenceFrom(m_doc, m_doc.documentPath(), copy));
            }
            target = made->second.first;
            setAttribute(use, "TemplateID", std::to_string(made->second.second));
        }
        if (m_parts.count(target))
            return;
        auto xml = std::make_unique<pugi::xml_document>();
        if (!m_doc.package()->readXml(m_ctx, tpl.path.name(), xml.get()))
            return;
        mapPagePart(xml->document_element(), m);
        m_parts[target] = std::move(xml);
    }

    void turnAnnotations(unsigned pageId, const std::string& file, const fz_matrix& m, int rotation)
    {
        const Part path = m_doc.partKey(file);
        const Part target = written(path, Role::Annotations, m, &m_annotationCopies);
        if (target != path)
            pointList(pageId, path, target);
        if (m_parts.count(target))
            return;
        pugi::xml_document scratch;
        const pugi::xml_document* xml = m_doc.readPart(m_ctx, file, &scratch);
        if (!xml)
            return;
        auto copy = std::make_unique<pugi::xml_document>();
        copy->reset(*xml);
        for (pugi::xml_node annot = copy->document_element().first_child(); annot; annot = annot.next_sibling())
            if (isElement(annot, "Annot")) {
                mapAnnot(annot, m);
                turnDrawing(annot, rotation);
            }
        m_parts[target] = std::move(copy);
    }

    // Lists the copy in place of the file for the page in the annotation list written.
    void pointList(unsigned pageId, const Part& file, const Part& copy)
    {
        pugi::xml_document* list = listCopy();
        if (!list)
            return;
        const std::string base = listPath();
        for (pugi::xml_node n = list->document_element().first_child(); n; n = n.next_sibling()) {
            pugi::xml_node loc = child(n, "FileLoc");
            if (isElement(n, "Page") && attrId(n, "PageID") == pageId &&
                m_doc.partKey(Package::resolve(base, trimmed(loc.child_value()))) == file)
                loc.text().set(referenceFrom(m_doc, m_listTarget.name(), copy).c_str());
        }
    }

    // The copy beside part that a way of writing a shared part (contents and annotation files
    // by part) is written to, one for each way.
    Part copyOf(const Part& key, size_t way, std::map<std::pair<Part, size_t>, Part>* copies, const Part& part)
    {
        auto found = copies->find({key, way});
        if (found != copies->end())
            return found->second;
        const Part copy = freePartBeside(part);
        copies->emplace(std::make_pair(key, way), copy);
        return copy;
    }

    // A new part beside one, taken by no entry, no part written or changed, no spooled file.
    Part freePartBeside(const Part& part)
    {
        const std::string& path = part.name();
        const std::string folder = Package::folderOf(path);
        std::string name = path.substr(folder.size());
        const size_t dot = name.rfind('.');
        const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
        const std::string suffix = dot == std::string::npos ? std::string() : name.substr(dot);
        for (int n = 2;; ++n) {
            const Part candidate = m_doc.partKey(folder + stem + "_" + std::to_string(n) + suffix);
            if (candidate.row() >= 0 || m_taken.count(candidate) || m_parts.count(candidate) ||
                m_doc.spooled(candidate.name()) || changedSomewhere(candidate))
                continue;
            m_taken.insert(candidate);
            return candidate;
        }
    }

    bool changedSomewhere(const Part& part)
    {
        pugi::xml_document scratch;
        for (Document* body : m_doc.share()->bodies)
            if (body->readPart(m_ctx, part.name(), &scratch))
                return true;
        return false;
    }

    fz_context* m_ctx;
    Document& m_doc;
    WrittenParts& m_parts;
    std::map<unsigned, Template> m_templates;
    Uses m_uses;
    std::map<std::pair<Part, size_t>, Part> m_contentCopies;
    std::map<std::pair<Part, size_t>, Part> m_annotationCopies;
    std::map<std::pair<unsigned, size_t>, std::pair<Part, unsigned>> m_templateCopies; // → copy and its ID
    std::set<Part> m_taken; // copies
    pugi::xml_document* m_documentCopy = nullptr;
    pugi::xml_document* m_listCopy = nullptr;
    bool m_listRead = false;
    Part m_listTarget;
    std::shared_ptr<const NameIndex> m_index;
    std::set<Part> m_otherNames;
    bool m_sharedList = false;
    unsigned m_nextId = 0;
};

} // namespace

fz_matrix pageTurn(fz_context* ctx, Document& doc, int index)
{
    const PageGeometry g = doc.geometry(ctx, index);
    if (!g.rotation)
        return fz_identity;
    const fz_matrix pageCtm = pageTransform(g.cropBox, g.rotation);
    const ShownPage shown = shownPage(g, pageCtm);
    return fz_concat(fz_concat(ofdToPageSpace(doc.pageBoxes(ctx, index).physical), pageCtm), shown.fitzToOfd);
}

void turnRotatedPages(fz_context* ctx, Document& doc, WrittenParts* parts)
{
    if (!t_askingNames)
        Turner(ctx, doc, parts).run();
}

} // namespace kestrum::ofd

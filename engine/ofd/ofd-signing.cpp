#include "ofd/ofd-signing.h"

#include "core/fz-holders.h"
#include "core/spool.h"
#include "core/sm2.h"
#include "ofd/ofd-document.h"
#include "ofd/ofd-part-names.h"
#include "ofd/ofd-ses.h"
#include "ofd/ofd-seals.h"
#include "ofd/ofd-sign-ids.h"
#include "ofd/ofd-signature-parts.h"
#include "ofd/ofd-verify.h"
#include "ofd/ofd-xml.h"
#include "ofd/ofd-zip-names.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <vector>

namespace kestrum::ofd {

namespace {

const char* const kSm2WithSm3Oid = "1.2.156.10197.1.501";
const char* const kSm3Oid = "1.2.156.10197.1.401";

std::string xmlText(const pugi::xml_document& xml)
{
    struct Writer : pugi::xml_writer {
        std::string out;
        void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
    } writer;
    xml.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return writer.out;
}

std::string number(float v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", double(v));
    std::string s = buffer;
    while (s.size() > 1 && s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

std::string boxText(const fz_rect& r)
{
    return number(r.x0) + " " + number(r.y0) + " " + number(r.x1 - r.x0) + " " + number(r.y1 - r.y0);
}

std::string nowGeneralized()
{
    const std::time_t now = std::time(nullptr);
    struct tm tm {};
    gmtime_r(&now, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%SZ", &tm);
    return buffer;
}

// The seal signature of a Seal signature; false with a text naming the signature.
bool readSignedValue(SavedParts& parts, const SignatureEntry& entry, const pugi::xml_node& root, SesSignature* out,
                     std::string* bytes, std::string* why)
{
    const std::string path = Package::resolve(entry.path.name(), childText(root, "SignedValue"));
    if (path.empty() || !parts.read(path, bytes)) {
        *why = signatureTag(entry.id) + "签名值文件缺失";
        return false;
    }
    if (entry.type == "Sign")
        return true;
    std::string part;
    if (!parseSignature(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(), out, &part)) {
        *why = signatureTag(entry.id) + "签名值无法解析（" + part + "）";
        return false;
    }
    return true;
}

// Page space (points, y up) onto the page's millimetres.
fz_rect toMillimetres(fz_context* ctx, Document& doc, int index, const fz_rect& r)
{
    const fz_matrix toPage = ofdToPageSpace(doc.pageBoxes(ctx, index).physical);
    return fz_transform_rect(r, fz_invert_matrix(toPage));
}

// The signed value of a signature and the places its seal may be in.
void addOwnFiles(Document& doc, const std::string& signature, const pugi::xml_node& root, std::set<Part>* out)
{
    out->insert(doc.partKey(Package::resolve(signature, childText(root, "SignedValue"))));
    for (const std::string& place : sealPicturePlaces(signature, root))
        out->insert(doc.partKey(place));
}

// The parts a signature references.
std::vector<Part> referencedParts(Document& doc, const std::string& signature, const pugi::xml_node& root)
{
    std::vector<Part> parts;
    const pugi::xml_node references = child(child(root, "SignedInfo"), "References");
    for (pugi::xml_node ref = references.first_child(); ref; ref = ref.next_sibling())
        if (isElement(ref, "Reference"))
            parts.push_back(doc.partKey(Package::resolve(signature, trimmed(ref.attribute("FileRef").value()))));
    return parts;
}

// A part a signature references, with the check value it states; checked when that is an SM3
// value (the only method verification takes).
struct CoveredPart {
    Part part;
    std::string expected;
    bool checked = false;
};

std::vector<CoveredPart> coveredParts(Document& doc, const std::string& signature, const pugi::xml_node& root)
{
    std::vector<CoveredPart> out;
    const pugi::xml_node references = child(child(root, "SignedInfo"), "References");
    const std::string method = trimmed(references.attribute("CheckMethod").value());
    const bool sm3Values = method.empty() || method == kSm3Oid || fz_strcasecmp(method.c_str(), "SM3") == 0;
    for (pugi::xml_node ref = references.first_child(); ref; ref = ref.next_sibling()) {
        if (!isElement(ref, "Reference"))
            continue;
        CoveredPart covered;
        covered.part = doc.partKey(Package::resolve(signature, trimmed(ref.attribute("FileRef").value())));
        covered.checked = sm3Values && !covered.part.empty() && unbase64(childText(ref, "CheckValue"), &covered.expected);
        out.push_back(std::move(covered));
    }
    return out;
}

// Whether a name can be written as the text of an attribute: UTF-8 holding only characters XML
// allows (of the controls, tab and line ends, written as references; not U+FFFE and U+FFFF).
bool writableAsText(const std::string& name)
{
    if (!isUtf8(name))
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto at = [&name](size_t k) { return static_cast<unsigned char>(name[k]); };
        if (at(i) < 0x20 && at(i) != '\t' && at(i) != '\n' && at(i) != '\r')
            return false;
        if (at(i) == 0xEF && i + 2 < name.size() && at(i + 1) == 0xBF && (at(i + 2) & 0xFE) == 0xBE)
            return false;
    }
    return true;
}

// Why a name stored as other readers read otherwise is not referenced, and what the user can do.
std::string unsettledNameText(const Package::Row& row)
{
    std::string read;
    for (const std::string& reading : row.readings)
        read += (read.empty() ? "" : "、") + ("“" + shownPartName(reading) + "”");
    return "：该名称保存时未注明编码，其他程序可能将它读成不同的名称" + (read.empty() ? std::string() : "（" + read + "）") +
           "，文档中也没有唯一指明其中之一。请用能以 UTF-8 保存名称的压缩工具重新打包该文档，再签章";
}

// Calls f with the path and the parsed root of each signature's file, all read within one
// bound, until f returns false; a file that does not parse is passed by. False when a file is
// there but was not read (too large, or past the bound): what it holds is not known.
template <class F>
bool eachSignatureFile(SavedParts& parts, const std::vector<SignatureEntry>& entries, F f)
{
    ReadBound bound(kMaxSignatureFilesRead);
    for (const SignatureEntry& entry : entries) {
        std::string bytes;
        const std::string& path = entry.path.name();
        if (parts.read(path, &bytes, kMaxXmlEntry, bound) != SavedParts::Bounded::Read) {
            if (parts.exists(path))
                return false;
            continue;
        }
        pugi::xml_document xml;
        if (!parseXml(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &xml))
            continue;
        if (!f(entry, xml.document_element()))
            break;
    }
    return true;
}

// Whether the signature list may be at path: a part of its own, neither a folder of parts nor a
// part of the document's structure, and when it is there already, a list; false with *why naming
// the place written otherwise.
bool listPlace(fz_context* ctx, Document& doc, SavedParts& parts, const std::string& path, const std::string& written,
               std::string* why)
{
    const Part list = doc.partKey(path);
    bool complete = true;
    bool fits = !list.empty() && !structureParts(ctx, doc, parts, &complete).count(list);
    if (!complete) {
        *why = "文档的资源文件合计超过 " + std::to_string(kMaxOperationXml >> 20) + " MB，签章后无法验证，签章失败";
        return false;
    }
    if (fits && parts.exists(path)) {
        pugi::xml_document scratch;
        const pugi::xml_document* xml = doc.readPart(ctx, path, &scratch);
        fits = xml && isElement(xml->document_element(), "Signatures");
    }
    for (const Part& part : parts.names())
        fits = fits && !Package::inFolder(part, path + "/");
    const Package& package = *doc.package();
    for (long at = 0; fits && at < long(package.rowCount()); ++at) {
        const Package::Row row = package.row(at);
        fits = !(row.folder && !row.part.empty() && Package::samePath(row.part.name(), path));
    }
    if (!fits)
        *why = "签名列表的位置 " + shownPartName(written.empty() ? path : written) + " 不能存放签名列表，签章失败";
    return fits;
}

} // namespace

bool OfdSignatures::sign(fz_context* ctx, const SignRequest& request, std::string* why)
{
    Package* package = m_doc.package();
    if (!package || !request.seal || !request.key || request.stamps.empty()) {
        *why = "文档无法签章";
        return false;
    }
    for (const StampPlace& s : request.stamps)
        if (s.pageIndex < 0 || s.pageIndex >= m_doc.pageCount()) {
            *why = "签章页面不存在";
            return false;
        }
    // A package other readers could read otherwise is not signed: its check would refuse it.
    if (ambiguousPackage(m_doc, why))
        return false;
    // A listing past the bound would never be read: refused before anything changes.
    {
        SignatureList listed;
        if (readList(ctx, m_doc, &listed)) {
            size_t n = 0;
            for (pugi::xml_node sig = listed.xml->document_element().first_child(); sig; sig = sig.next_sibling())
                n += isElement(sig, "Signature");
            if (n >= kMaxSignatures) {
                *why = "文档的签名已达上限（" + std::to_string(kMaxSignatures) + " 个），不能再签章";
                return false;
            }
            // The signatures listed keep the numbers their stamps are known by.
            entriesOf(m_doc, listed);
        }
    }
    // The list of signatures, where reading finds it again, named in OFD.xml before the parts are
    // hashed; every part, named so that its reference reaches it.
    const bool named = bool(child(m_doc.docBody(), "Signatures"));
    std::string listPath = named ? Package::resolve("OFD.xml", childText(m_doc.docBody(), "Signatures"))
                                 : Package::folderOf(m_doc.documentPath()) + "Signs/Signatures.xml";
    // Names other readers read otherwise are saved in the one reading they are found in, flagged
    // UTF-8, when there is one: the references name them so.
    const std::map<long, std::string> settled = namesInReadings(ctx, m_doc);
    const auto savedName = [&settled](const Part& part) {
        const auto renamed = part.row() >= 0 ? settled.find(part.row()) : settled.end();
        return renamed != settled.end() ? renamed->second : part.name();
    };
    {
        SavedParts parts(ctx, m_doc);
        if (!listPlace(ctx, m_doc, parts, listPath, childText(m_doc.docBody(), "Signatures"), why))
            return false;
        // Every part but the list gets a reference, which checking reads within its bound.
        const std::vector<Part> names = parts.names();
        if (size_t(std::count_if(names.begin(), names.end(),
                                 [&](const Part& part) { return part != m_doc.partKey(listPath); })) > kMaxReferences) {
            *why = "文档的文件过多（超过 " + std::to_string(kMaxReferences) + " 个），签章后无法验证，签章失败";
            return false;
        }
        // A name saved as stored that readers of other encodings read otherwise: no reference
        // names it for all of them.
        for (const Part& part : names) {
            const std::string name = savedName(part);
            const bool alike = part.row() < 0 ? namedAlikeEverywhere(name, kNewName)
                                              : settled.count(part.row()) || package->row(part.row()).asStored;
            if (!writableAsText(name) || !alike || m_doc.partKey(Package::resolve(listPath, "/" + name)) != part) {
                *why = "文件“" + shownPartName(name) + "”的名称无法在签名中引用，签章失败" +
                       (alike || part.row() < 0 ? std::string() : unsettledNameText(package->row(part.row())));
                return false;
            }
        }
    }
    if (!named) {
        pugi::xml_node body = m_doc.docBody();
        const std::string prefix = std::string(body.name()).find(':') != std::string::npos
            ? std::string(body.name()).substr(0, std::string(body.name()).find(':') + 1)
            : std::string();
        body.append_child((prefix + "Signatures").c_str()).text().set(("/" + listPath).c_str());
        m_doc.markOfdXmlModified();
    }
    pugi::xml_document* list = m_doc.editablePart(ctx, listPath, true);
    if (!list) {
        *why = "签名列表无法读取";
        return false;
    }
    pugi::xml_node listRoot = list->document_element();
    if (!listRoot) {
        listRoot = list->append_child("ofd:Signatures");
        listRoot.append_attribute("xmlns:ofd") = "http://www.ofdspec.org/2016";
    }
    // A new ID beside those in use, written as they are; theirs stay as written.
    std::vector<std::string> used, maxima;
    std::set<Part> listedFiles;
    for (pugi::xml_node n = listRoot.first_child(); n; n = n.next_sibling())
        if (isElement(n, "Signature")) {
            used.push_back(trimmed(n.attribute("ID").value()));
            listedFiles.insert(m_doc.partKey(Package::resolve(listPath, trimmed(n.attribute("BaseLoc").value()))));
        } else if (isElement(n, "MaxSignId")) {
            maxima.push_back(trimmed(n.text().get()));
        }
    const std::string id = nextSignatureId(used, maxima, uint64_t(m_doc.signatureNumbers().highestWritten()));
    const std::string folder = Package::folderOf(listPath);
    // A folder no listing names yet, so that no other listing comes to name the new signature.
    int n = 0;
    while (package->has(folder + "Sign_" + std::to_string(n) + "/Signature.xml") ||
           listedFiles.count(m_doc.partKey(folder + "Sign_" + std::to_string(n) + "/Signature.xml")))
        ++n;
    const std::string signFolder = folder + "Sign_" + std::to_string(n) + "/";
    const std::string signaturePath = signFolder + "Signature.xml";
    const std::string valuePath = signFolder + "SignedValue.dat";

    // Signature.xml: the check values of every part saving writes, except the signature lists.
    pugi::xml_document signature;
    pugi::xml_node root = signature.append_child("ofd:Signature");
    root.append_attribute("xmlns:ofd") = "http://www.ofdspec.org/2016";
    pugi::xml_node info = root.append_child("ofd:SignedInfo");
    pugi::xml_node provider = info.append_child("ofd:Provider");
    provider.append_attribute("ProviderName") = "Lexvane";
    provider.append_attribute("Version") = "1.0";
    info.append_child("ofd:SignatureMethod").text().set(kSm2WithSm3Oid);
    const std::string time = nowGeneralized();
    info.append_child("ofd:SignatureDateTime").text().set(time.c_str());
    pugi::xml_node references = info.append_child("ofd:References");
    references.append_attribute("CheckMethod") = kSm3Oid;
    SavedParts parts(ctx, m_doc);
    const Part listKey = m_doc.partKey(listPath);
    for (const Part& part : parts.names()) {
        if (part == listKey)
            continue;
        std::string bytes;
        if (!parts.read(part.name(), &bytes)) {
            *why = "文件 " + shownPartName(savedName(part)) + " 无法读取，签章失败";
            return false;
        }
        pugi::xml_node ref = references.append_child("ofd:Reference");
        ref.append_attribute("FileRef") = ("/" + savedName(part)).c_str();
        ref.append_child("ofd:CheckValue").text().set(base64(sm3(bytes.data(), bytes.size())).c_str());
    }
    unsigned stampId = 1;
    for (const StampPlace& s : request.stamps) {
        const fz_rect boundary = toMillimetres(ctx, m_doc, s.pageIndex, s.place);
        pugi::xml_node stamp = info.append_child("ofd:StampAnnot");
        stamp.append_attribute("ID") = stampId++;
        stamp.append_attribute("PageRef") = m_doc.page(s.pageIndex).ofdId;
        stamp.append_attribute("Boundary") = boxText(boundary).c_str();
        if (!fz_is_empty_rect(s.slice)) {
            // The part shown lies inside the seal; the Clip is written from the Boundary's corner.
            const fz_rect shown = fz_intersect_rect(s.slice, s.place);
            if (fz_is_empty_rect(shown)) {
                *why = "第 " + std::to_string(s.pageIndex + 1) + " 页上要显示的部分不在印章之内，签章失败";
                return false;
            }
            const fz_rect clip = toMillimetres(ctx, m_doc, s.pageIndex, shown);
            stamp.append_attribute("Clip") = boxText(fz_translate_rect(clip, -boundary.x0, -boundary.y0)).c_str();
        }
    }
    root.append_child("ofd:SignedValue").text().set(("/" + valuePath).c_str());
    const std::string signatureBytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + xmlText(signature);

    // The seal signature over that file.
    SesSignatureV4 tbs;
    tbs.sealDer = request.seal->sealDer;
    tbs.time = time;
    tbs.dataHash = sm3(signatureBytes.data(), signatureBytes.size());
    tbs.propertyInfo = "/" + signaturePath;
    const std::string value = sm2Sign(request.key, tbs.toSign());
    if (value.empty()) {
        *why = "印章 " + request.seal->id + " 签名失败";
        return false;
    }
    const std::string signedValue = tbs.encode(request.seal->certificate, value);
    LocalBuffer xmlBuffer(ctx, fzCall(ctx, [&] {
        return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(signatureBytes.data()),
                                              signatureBytes.size());
    }));
    LocalBuffer valueBuffer(ctx, fzCall(ctx, [&] {
        return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(signedValue.data()),
                                              signedValue.size());
    }));
    package->put(ctx, signaturePath, xmlBuffer.get());
    package->put(ctx, valuePath, valueBuffer.get());

    // Listed last, after the parts were hashed.
    const std::string prefix = std::string(listRoot.name()).find(':') != std::string::npos
        ? std::string(listRoot.name()).substr(0, std::string(listRoot.name()).find(':') + 1)
        : std::string();
    pugi::xml_node max = child(listRoot, "MaxSignId");
    if (!max)
        max = listRoot.prepend_child((prefix + "MaxSignId").c_str());
    for (pugi::xml_node n = max; n; n = n.next_sibling())
        if (isElement(n, "MaxSignId"))
            n.text().set(id.c_str());
    pugi::xml_node entry = listRoot.append_child((prefix + "Signature").c_str());
    entry.append_attribute("ID") = id.c_str();
    entry.append_attribute("Type") = "Seal";
    entry.append_attribute("BaseLoc") = ("/" + signaturePath).c_str();
    m_doc.markModified(listPath);
    // Read back as checking reads it: the list, and the new signature in it.
    SignatureList again;
    bool found = readList(ctx, m_doc, &again) && m_doc.partKey(again.path) == listKey;
    if (found) {
        std::set<Part> files;
        const std::vector<SignatureEntry> entries = listedEntries(m_doc, *again.xml, again.path, &files);
        found = std::any_of(entries.begin(), entries.end(),
                            [&](const SignatureEntry& e) { return e.path == m_doc.partKey(signaturePath); });
    }
    if (!found) {
        listRoot.remove_child(entry);
        m_doc.dropPart(signaturePath);
        m_doc.dropPart(valuePath);
        *why = "签名列表的位置 " + shownPartName(listPath) + " 不能存放签名列表，签章失败";
        return false;
    }
    // The saves after it write the names as the references name them.
    if (!settled.empty())
        m_doc.share()->settledBySignatures.insert(m_doc.partKey(signaturePath));
    m_changed(ctx);
    return true;
}

bool OfdSignatures::verify(fz_context* ctx, int signId, std::string* why)
{
    std::unique_ptr<VerifyJob> job = prepareVerify(ctx, signId, why);
    VerifyWatch watch;
    return job && job->run(ctx, watch, why);
}

std::unique_ptr<VerifyJob> OfdSignatures::prepareVerify(fz_context* ctx, int signId, std::string* why)
{
    return prepareOfdVerify(ctx, m_doc, signId, why);
}

bool OfdSignatures::report(fz_context* ctx, int signId, SealReport* out, std::string* why)
{
    SignatureList list;
    if (!readList(ctx, m_doc, &list)) {
        *why = "当前文档没有电子签章";
        return false;
    }
    SavedParts parts(ctx, m_doc);
    for (const SignatureEntry& entry : entriesOf(m_doc, list)) {
        if (entry.number != signId)
            continue;
        std::string bytes, value;
        pugi::xml_document xml;
        if (!parts.read(entry.path.name(), &bytes) ||
            !parseXml(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &xml)) {
            *why = signatureTag(entry.id) + "签名文件缺失";
            return false;
        }
        SesSignature signature;
        if (!readSignedValue(parts, entry, xml.document_element(), &signature, &value, why))
            return false;
        return reportOfdSignature(parts, entry, xml.document_element(), bytes, value, signature, out);
    }
    *why = "签名 " + std::to_string(signId) + " 不存在";
    return false;
}

bool OfdSignatures::coversDocumentInfo(fz_context* ctx)
{
    // DocInfo lives in OFD.xml, which every body of the package shares: any body's signature may
    // cover it.
    const Part info = m_doc.partKey("OFD.xml");
    SavedParts parts(ctx, m_doc);
    bool covers = false;
    const bool whole = eachSignatureFile(parts, packageEntries(parts), [&](const SignatureEntry& entry, const pugi::xml_node& root) {
        for (const Part& part : referencedParts(m_doc, entry.path.name(), root))
            covers = covers || part == info;
        return !covers;
    });
    return covers || !whole; // a signature not read may
}

std::vector<std::string> OfdSignatures::brokenBySigning(fz_context* ctx)
{
    // Signing changes the body's signature list, or OFD.xml when it makes one: a signature of any
    // body of the package may cover either. The save after it writes every part as the models
    // hold it now: a covered part changed since (or left out) breaks the signature unless the
    // bytes saving writes still have its check value.
    SignatureList list;
    const Part changed = readList(ctx, m_doc, &list) ? m_doc.partKey(list.path) : m_doc.partKey("OFD.xml");
    SavedParts parts(ctx, m_doc);
    const Package& package = *m_doc.package();
    std::map<Part, std::string> written; // check value of a changed part as saving writes it; "" when missing
    const auto holds = [&](const Part& part, const std::string& expected) {
        if (!parts.changed(part) && !package.replaced(part) && parts.exists(part.name()))
            return true; // saved as stored
        auto found = written.find(part);
        if (found == written.end()) {
            std::string bytes;
            found = written.emplace(part, parts.read(part.name(), &bytes) ? sm3(bytes.data(), bytes.size()) : "").first;
        }
        return !found->second.empty() && found->second == expected;
    };
    std::vector<std::string> broken;
    const bool whole = eachSignatureFile(parts, packageEntries(parts), [&](const SignatureEntry& entry, const pugi::xml_node& root) {
        for (const CoveredPart& covered : coveredParts(m_doc, entry.path.name(), root))
            if (covered.part == changed || (covered.checked && !holds(covered.part, covered.expected))) {
                broken.push_back(entry.id);
                break;
            }
        return true;
    });
    if (!whole)
        broken.push_back("?"); // a signature not read may
    return broken;
}

std::vector<SignatureEntry> OfdSignatures::packageEntries(SavedParts& parts)
{
    std::vector<SignatureEntry> out;
    std::set<Part> files;
    for (const pugi::xml_node& body : m_doc.bodyNodes()) {
        const std::string listPath = Package::resolve("OFD.xml", childText(body, "Signatures"));
        std::string bytes;
        pugi::xml_document xml;
        if (listPath.empty() || !parts.read(listPath, &bytes, kMaxXmlEntry) ||
            !parseXml(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &xml))
            continue;
        for (SignatureEntry& entry : listedEntries(m_doc, xml, listPath, &files))
            if (!entry.path.empty())
                out.push_back(std::move(entry));
    }
    return out;
}

bool OfdSignatures::remove(fz_context* ctx, int signId)
{
    SignatureList listed;
    if (!readList(ctx, m_doc, &listed))
        return false;
    const std::vector<SignatureEntry> entries = entriesOf(m_doc, listed);
    const auto target = std::find_if(entries.begin(), entries.end(),
                                     [&](const SignatureEntry& e) { return e.number == signId; });
    if (target == entries.end())
        return false;
    pugi::xml_document* list = m_doc.editablePart(ctx, listed.path, false);
    if (!list)
        return false;
    // Every listing that reaches its file goes, in whatever spelling; a listing without a file
    // only by its ID.
    bool removed = false;
    for (pugi::xml_node sig = list->document_element().first_child(); sig;) {
        const pugi::xml_node next = sig.next_sibling();
        if (isElement(sig, "Signature")) {
            const Part path = m_doc.partKey(Package::resolve(listed.path, trimmed(sig.attribute("BaseLoc").value())));
            if (target->path.empty() ? path.empty() && trimmed(sig.attribute("ID").value()) == target->id
                                     : path == target->path) {
                list->document_element().remove_child(sig);
                removed = true;
            }
        }
        sig = next;
    }
    if (!removed)
        return false;
    m_doc.markModified(listed.path);
    m_doc.share()->settledBySignatures.erase(target->path);
    dropFilesOf(ctx, target->path);
    m_changed(ctx);
    return true;
}

void OfdSignatures::dropFilesOf(fz_context* ctx, const Part& signature)
{
    SignatureList listed; // as it is now
    if (signature.empty() || !readList(ctx, m_doc, &listed))
        return;
    std::set<Part> files{signature};
    pugi::xml_document xml;
    if (m_doc.package()->readXml(ctx, signature.name(), &xml))
        addOwnFiles(m_doc, signature.name(), xml.document_element(), &files);
    // Kept: what the document's structure uses, and what the signatures still listed in any body
    // are or reference (a later signature references the earlier ones' files).
    SavedParts parts(ctx, m_doc);
    bool complete = true;
    std::set<Part> kept = structureParts(ctx, m_doc, parts, &complete);
    if (!complete)
        return; // files a resource not read declares may be any of them
    kept.insert(m_doc.partKey(listed.path));
    std::vector<SignatureEntry> others;
    for (const SignatureEntry& entry : packageEntries(parts))
        if (entry.path != signature) {
            kept.insert(entry.path);
            others.push_back(entry);
        }
    const bool whole = eachSignatureFile(parts, others, [&](const SignatureEntry& entry, const pugi::xml_node& root) {
        addOwnFiles(m_doc, entry.path.name(), root, &kept);
        for (const Part& part : referencedParts(m_doc, entry.path.name(), root))
            kept.insert(part);
        return true;
    });
    if (!whole)
        return; // a signature not read may use any of them
    // Nor a file some kept part names (an attachment list, a tag index, another body), the files
    // of the removed signature aside.
    const std::shared_ptr<const NameIndex> names = nameIndex(ctx, m_doc);
    for (const Part& file : files)
        if (!file.empty() && !kept.count(file) && !names->names(file, files))
            m_doc.dropPart(file.name());
}

} // namespace kestrum::ofd

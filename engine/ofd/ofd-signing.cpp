#include "ofd/ofd-signing.h"

#include "core/fz-holders.h"
#include "core/spool.h"
#include "core/sm2.h"
#include "ofd/ofd-document.h"
#include "ofd/ofd-ses.h"
#include "ofd/ofd-xml.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>

namespace kestrum::ofd {

namespace {

constexpr size_t kMaxSignatures = 1000;
constexpr size_t kMaxReferences = 10000;
constexpr size_t kMaxSignedValue = 32u << 20;
const char* const kSm2WithSm3Oid = "1.2.156.10197.1.501";
const char* const kSm3Oid = "1.2.156.10197.1.401";

std::string bytesOf(fz_buffer* b) { return b ? std::string(reinterpret_cast<const char*>(b->data), b->len) : std::string(); }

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

std::string signatureTag(int id) { return "签名 " + std::to_string(id) + "："; }

// What saving would store, part by part, as plain bytes.
class SavedParts {
public:
    SavedParts(fz_context* ctx, Document& doc) : m_ctx(ctx), m_doc(doc)
    {
        m_changed = doc.changedParts(ctx, &m_turned, &m_listed);
    }

    // Every part saving writes, by normalised path.
    std::vector<std::string> names() const
    {
        std::set<std::string> seen;
        std::vector<std::string> out;
        for (const std::string& stored : m_doc.package()->entries()) {
            const std::string path = Package::normalise(stored);
            if (path.empty() || stored.back() == '/' || m_doc.leftOut(path) || !seen.insert(path).second)
                continue;
            out.push_back(path);
        }
        for (const auto& part : m_changed)
            if (!m_doc.leftOut(part.first) && seen.insert(part.first).second)
                out.push_back(part.first);
        return out;
    }

    // The part's bytes; false when it is not in the package or cannot be read.
    bool read(const std::string& path, std::string* out)
    {
        const std::string key = Package::normalise(path);
        if (key.empty() || m_doc.leftOut(key))
            return false;
        auto changed = m_changed.find(key);
        if (changed != m_changed.end()) {
            LocalBuffer data(m_ctx, serialiseXml(m_ctx, *changed->second));
            *out = bytesOf(data.get());
            return true;
        }
        if (const std::shared_ptr<SpoolFile> spool = m_doc.spooled(key)) {
            out->assign(size_t(spool->size()), '\0');
            return spool->readAt(0, reinterpret_cast<unsigned char*>(&(*out)[0]), out->size()) == out->size();
        }
        if (!m_doc.package()->has(key))
            return false;
        LocalBuffer data(m_ctx, m_doc.package()->read(m_ctx, key, kMaxBinaryEntry));
        if (!data)
            return false;
        *out = bytesOf(data.get());
        return true;
    }

private:
    fz_context* m_ctx;
    Document& m_doc;
    WrittenParts m_turned;
    std::unique_ptr<pugi::xml_document> m_listed;
    std::map<std::string, const pugi::xml_document*> m_changed;
};

// The body's signature list: its path and its parsed form (the model's own when edited).
struct SignatureList {
    std::string path;
    const pugi::xml_document* xml = nullptr;
    pugi::xml_document scratch;
};

bool readList(fz_context* ctx, Document& doc, SignatureList* out)
{
    out->path = Package::resolve("OFD.xml", childText(doc.docBody(), "Signatures"));
    out->xml = out->path.empty() ? nullptr : doc.readPart(ctx, out->path, &out->scratch);
    return out->xml != nullptr;
}

struct Entry {
    int id = 0;
    std::string path; // of its Signature.xml
};

std::vector<Entry> entriesOf(const SignatureList& list)
{
    std::vector<Entry> out;
    for (pugi::xml_node sig = list.xml->document_element().first_child(); sig && out.size() < kMaxSignatures;
         sig = sig.next_sibling()) {
        if (!isElement(sig, "Signature"))
            continue;
        out.push_back(Entry{int(attrId(sig, "ID")), Package::resolve(list.path, trimmed(sig.attribute("BaseLoc").value()))});
    }
    return out;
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

bool readSignedValue(SavedParts& parts, const std::string& signaturePath, const pugi::xml_node& root, int id,
                     SesSignature* out, std::string* why)
{
    const std::string path = Package::resolve(signaturePath, childText(root, "SignedValue"));
    std::string bytes;
    if (path.empty() || !parts.read(path, &bytes)) {
        *why = signatureTag(id) + "签名值文件缺失";
        return false;
    }
    if (bytes.size() > kMaxSignedValue) {
        *why = signatureTag(id) + "签名值文件过大";
        return false;
    }
    std::string part;
    if (!parseSignature(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out, &part)) {
        *why = signatureTag(id) + "签名值无法解析（" + part + "）";
        return false;
    }
    return true;
}

bool verifyOne(SavedParts& parts, const Entry& entry, std::string* why)
{
    const std::string tag = signatureTag(entry.id);
    std::string signatureBytes;
    pugi::xml_document xml;
    if (entry.path.empty() || !parts.read(entry.path, &signatureBytes)) {
        *why = tag + "签名文件缺失";
        return false;
    }
    if (!parseXml(reinterpret_cast<const unsigned char*>(signatureBytes.data()), signatureBytes.size(), &xml)) {
        *why = tag + "签名文件无法解析";
        return false;
    }
    const pugi::xml_node root = xml.document_element();
    const pugi::xml_node references = child(child(root, "SignedInfo"), "References");
    const std::string method = trimmed(references.attribute("CheckMethod").value());
    if (!method.empty() && method != kSm3Oid && fz_strcasecmp(method.c_str(), "SM3") != 0) {
        *why = tag + "不支持的校验方法 " + method.substr(0, 64);
        return false;
    }
    size_t count = 0;
    for (pugi::xml_node ref = references.first_child(); ref; ref = ref.next_sibling()) {
        if (!isElement(ref, "Reference"))
            continue;
        const std::string fileRef = trimmed(ref.attribute("FileRef").value()).substr(0, 256);
        if (++count > kMaxReferences) {
            *why = tag + "引用过多（超过 " + std::to_string(kMaxReferences) + " 个），在引用 " + fileRef + " 处停止";
            return false;
        }
        const std::string path = Package::resolve(entry.path, fileRef);
        if (path.empty()) {
            *why = tag + "引用 " + fileRef + " 指向文档包之外";
            return false;
        }
        std::string bytes, expected;
        if (!parts.read(path, &bytes)) {
            *why = tag + "引用 " + fileRef + " 的文件缺失";
            return false;
        }
        if (!unbase64(childText(ref, "CheckValue"), &expected) || expected != sm3(bytes.data(), bytes.size())) {
            *why = tag + "引用 " + fileRef + " 的校验值不符，文件在签章后被修改";
            return false;
        }
    }
    if (count == 0) {
        *why = tag + "没有引用任何文件";
        return false;
    }
    SesSignature value;
    if (!readSignedValue(parts, entry.path, root, entry.id, &value, why))
        return false;
    if (value.dataHash != sm3(signatureBytes.data(), signatureBytes.size())) {
        *why = tag + "签名文件 " + entry.path + " 在签章后被修改";
        return false;
    }
    if (value.algorithm != kSm2WithSm3Oid) {
        *why = tag + "不支持的签名算法 " + value.algorithm;
        return false;
    }
    X509Ptr cert = readCertificate(value.signerCertificate);
    if (!cert) {
        *why = tag + "签名者证书无法解析";
        return false;
    }
    if (!sm2Verify(X509_get0_pubkey(cert.get()), value.toSign, value.signature)) {
        *why = tag + "签名值验证失败";
        return false;
    }
    if (!sealMakerSignatureHolds(value.seal)) {
        *why = tag + "印章的制章人签名验证失败";
        return false;
    }
    if (value.signTime == 0) {
        *why = tag + "签章时间无法读取";
        return false;
    }
    if (value.signTime < value.seal.validFromTime || value.signTime > value.seal.validToTime) {
        *why = tag + "签章时间 " + value.timeInfo + " 不在印章有效期 " + value.seal.validFrom + " 至 " +
               value.seal.validTo + " 内";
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
    // The list of signatures, named in OFD.xml before the parts are hashed.
    std::string listPath = Package::resolve("OFD.xml", childText(m_doc.docBody(), "Signatures"));
    if (listPath.empty()) {
        listPath = Package::folderOf(m_doc.documentPath()) + "Signs/Signatures.xml";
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
    unsigned id = 0;
    for (pugi::xml_node n = listRoot.first_child(); n; n = n.next_sibling())
        if (isElement(n, "Signature") || isElement(n, "MaxSignId"))
            id = std::max(id, isElement(n, "Signature") ? attrId(n, "ID") : unsigned(std::strtoul(n.text().get(), nullptr, 10)));
    ++id;
    const std::string folder = Package::folderOf(listPath);
    int n = 0;
    while (package->has(folder + "Sign_" + std::to_string(n) + "/Signature.xml"))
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
    for (const std::string& path : parts.names()) {
        if (path == listPath)
            continue;
        std::string bytes;
        if (!parts.read(path, &bytes)) {
            *why = "文件 " + path + " 无法读取，签章失败";
            return false;
        }
        pugi::xml_node ref = references.append_child("ofd:Reference");
        ref.append_attribute("FileRef") = ("/" + path).c_str();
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
            const fz_rect clip = toMillimetres(ctx, m_doc, s.pageIndex, s.slice);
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
    max.text().set(id);
    pugi::xml_node entry = listRoot.append_child((prefix + "Signature").c_str());
    entry.append_attribute("ID") = id;
    entry.append_attribute("Type") = "Seal";
    entry.append_attribute("BaseLoc") = ("/" + signaturePath).c_str();
    m_doc.markModified(listPath);
    m_changed(ctx);
    return true;
}

bool OfdSignatures::verify(fz_context* ctx, int signId, std::string* why)
{
    SignatureList list;
    if (!readList(ctx, m_doc, &list)) {
        *why = "当前文档没有电子签章";
        return false;
    }
    SavedParts parts(ctx, m_doc);
    bool any = false;
    for (const Entry& entry : entriesOf(list)) {
        if (signId != -1 && entry.id != signId)
            continue;
        any = true;
        if (!verifyOne(parts, entry, why))
            return false;
    }
    if (!any)
        *why = signId == -1 ? "当前文档没有电子签章" : signatureTag(signId) + "不存在";
    return any;
}

bool OfdSignatures::report(fz_context* ctx, int signId, SealReport* out, std::string* why)
{
    SignatureList list;
    if (!readList(ctx, m_doc, &list)) {
        *why = "当前文档没有电子签章";
        return false;
    }
    SavedParts parts(ctx, m_doc);
    for (const Entry& entry : entriesOf(list)) {
        if (entry.id != signId)
            continue;
        std::string bytes;
        pugi::xml_document xml;
        if (!parts.read(entry.path, &bytes) ||
            !parseXml(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &xml)) {
            *why = signatureTag(signId) + "签名文件缺失";
            return false;
        }
        SesSignature value;
        if (!readSignedValue(parts, entry.path, xml.document_element(), signId, &value, why))
            return false;
        const SesSeal& seal = value.seal;
        out->sealId = seal.esId;
        out->version = std::to_string(seal.version);
        out->vendorId = seal.vendorId;
        out->sealType = std::to_string(seal.type);
        for (const std::string& der : seal.certificates) {
            X509Ptr cert = readCertificate(der);
            if (!cert)
                continue;
            if (!out->certificates.empty())
                out->certificates += "; ";
            out->certificates += subjectOf(cert.get());
        }
        out->validFrom = seal.validFrom;
        out->validTo = seal.validTo;
        out->makeDate = seal.createDate;
        out->signMethod = value.algorithm == kSm2WithSm3Oid ? "SM2-with-SM3" : value.algorithm;
        out->sealName = seal.name;
        X509Ptr signer = readCertificate(value.signerCertificate);
        out->signer = signer ? subjectOf(signer.get()) : std::string();
        return true;
    }
    *why = signatureTag(signId) + "不存在";
    return false;
}

bool OfdSignatures::remove(fz_context* ctx, int signId)
{
    const std::string listPath = Package::resolve("OFD.xml", childText(m_doc.docBody(), "Signatures"));
    pugi::xml_document* list = listPath.empty() ? nullptr : m_doc.editablePart(ctx, listPath, false);
    if (!list)
        return false;
    for (pugi::xml_node sig = list->document_element().first_child(); sig; sig = sig.next_sibling()) {
        if (isElement(sig, "Signature") && int(attrId(sig, "ID")) == signId) {
            list->document_element().remove_child(sig);
            m_doc.markModified(listPath);
            m_changed(ctx);
            return true;
        }
    }
    return false;
}

} // namespace kestrum::ofd

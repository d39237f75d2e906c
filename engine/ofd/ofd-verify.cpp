#include "ofd/ofd-verify.h"

#include "core/fz-holders.h"
#include "core/signed-data.h"
#include "core/sm2.h"
#include "core/strings.h"
#include "ofd/ofd-seals.h"
#include "ofd/ofd-ses.h"
#include "ofd/ofd-signature-parts.h"
#include "ofd/ofd-xml.h"
#include "ofd/ofd-zip-names.h"

#include <kestrum/security.h>

#include <algorithm>
#include <map>
#include <set>

namespace kestrum::ofd {

namespace {

static_assert(kMaxCheckedData == kMaxVerifiedBytes, "a package's data is checked within the verification's bound");

constexpr size_t kMaxSignedValue = 32u << 20;
constexpr size_t kHashChunk = 1u << 20;
const char* const kSm2WithSm3Oid = "1.2.156.10197.1.501";
const char* const kSm3Oid = "1.2.156.10197.1.401";

std::string megabytes(uint64_t bytes)
{
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

struct Reference {
    std::string fileRef; // as written, whole
    std::string shown;   // as texts show it
    Part path;
    std::string expected; // the check value; empty when it is no base64
    std::string failure;  // known before hashing
};

// A place the seal picture is looked for (see sealPicturePlaces): the signed value, or a file
// read beforehand; unread when it is missing or too large to be drawn.
struct SealPlace {
    Part path;
    bool isValue = false;
    bool read = false;
    std::string bytes;
};

struct SignaturePlan {
    SignatureEntry entry;
    std::vector<Reference> references;
    std::string failure; // after the references
    std::string signatureBytes;
    std::string signedValue;
    Part valuePath;
    std::vector<SealPlace> sealPlaces;
};

// The seal files one verification holds at most, all signatures together.
constexpr uint64_t kMaxHeldSealBytes = 4 * uint64_t(kMaxSealFile);

// False, with the text in *failure, when the seal files read would pass what the verification
// holds (*held counts them) or one of them is damaged.
bool readSealPlaces(SavedParts& parts, const std::string& signature, const pugi::xml_node& root,
                    const Part& valuePath, uint64_t* held, std::vector<SealPlace>* places, std::string* failure)
{
    for (const std::string& path : sealPicturePlaces(signature, root)) {
        SealPlace place;
        place.path = parts.partKey(path);
        if (place.path == valuePath) {
            place.isValue = place.read = true;
        } else {
            place.read = parts.read(path, &place.bytes, kMaxSealFile);
            if (!place.read)
                place.bytes.clear();
            // Drawing shows what it reads; other readers refuse it.
            if (place.read && parts.damaged(path)) {
                *failure = damagedText(path);
                return false;
            }
            *held += place.bytes.size();
            if (*held > kMaxHeldSealBytes) {
                *failure = "签名所显示的印章文件合计超过 " + megabytes(kMaxHeldSealBytes) + "，超出验证的上限，未验证";
                return false;
            }
        }
        places->push_back(std::move(place));
    }
    return true;
}

// The seal the signature's stamps show: the first place holding a seal picture, as drawing
// finds it.
PicturedSeal drawnSeal(const std::vector<SealPlace>& places, const std::string& value, SesSeal* seal,
                       std::string* why)
{
    for (const SealPlace& place : places) {
        if (!place.read)
            continue;
        const std::string& bytes = place.isValue ? value : place.bytes;
        const PicturedSeal found =
            findPicturedSeal(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), seal, why);
        if (found != PicturedSeal::None)
            return found;
    }
    return PicturedSeal::None;
}

// Whoever signs must hold the seal (the seal lists its holder's certificates) and the seal's
// maker must have made it.
bool sealHeldBy(const SesSeal& seal, const std::string& signerCertificate, std::string* why)
{
    if (!sealListsCertificate(seal, signerCertificate)) {
        *why = "签名者证书不是印章所载的证书，签名者不是印章的持有者";
        return false;
    }
    if (!sealMakerSignatureHolds(seal)) {
        *why = "印章的制章人签名验证失败";
        return false;
    }
    return true;
}

class OfdVerifyJob final : public VerifyJob {
public:
    std::vector<SignaturePlan> plans;
    std::map<Part, PartSource> parts;
    uint64_t total = 0;
    uint64_t sealBytes = 0; // seal files held by the plans
    ReadBound signatureFiles{kMaxSignatureFilesRead}; // Signature.xml files and signed values
    std::vector<std::string> uncovered;
    std::shared_ptr<PartTrace> trace;
    std::shared_ptr<ZipDataCheck> dataCheck; // the package's entry data, checked before anything else
    Part list;             // the signature list
    bool wholeList = false; // every signature it lists is checked

    std::vector<std::string> uncoveredParts() const override { return uncovered; }

    bool run(fz_context* ctx, VerifyWatch& watch, std::string* why) override
    {
        watch.begin(total + (dataCheck ? dataCheck->pending() : 0));
        if (dataCheck && dataAmbiguous(*dataCheck, [&watch](uint64_t n) { return watch.advance(n); }, why))
            return false;
        for (const SignaturePlan& plan : plans) {
            const std::string tag = signatureTag(plan.entry.id);
            for (const Reference& ref : plan.references) {
                if (!ref.failure.empty()) {
                    *why = tag + ref.failure;
                    return false;
                }
                std::string digest, trouble;
                if (!digestOf(ctx, ref.path, watch, &digest, &trouble)) {
                    *why = trouble == nsKestrum::kVerifyCancelledText ? trouble
                                                                      : tag + "引用 " + ref.shown + trouble;
                    return false;
                }
                if (ref.expected.empty() || ref.expected != digest) {
                    *why = tag + "引用 " + ref.shown + " 的校验值不符，文件在签章后被修改";
                    return false;
                }
            }
            if (!plan.failure.empty()) {
                *why = tag + plan.failure;
                return false;
            }
            std::string failure;
            if (!checkSignedValue(plan, &failure)) {
                *why = tag + failure;
                return false;
            }
            // The signature's own files were checked too: its signed value over Signature.xml,
            // and the seal its stamps show against the signed one.
            if (trace) {
                trace->note(plan.entry.path.row(), PartTrace::Verified);
                trace->note(plan.valuePath.row(), PartTrace::Verified);
                for (const SealPlace& place : plan.sealPlaces)
                    if (place.read)
                        trace->note(place.path.row(), PartTrace::Verified);
            }
        }
        // Every listed signature verified: what the list says holds.
        if (trace && wholeList)
            trace->note(list.row(), PartTrace::Verified);
        return true;
    }

private:
    std::map<Part, std::string> m_digests; // each part hashed once

    // The SM3 of the part; false with the end of a text about the reference in *why, or the
    // text of a cancelled verification.
    bool digestOf(fz_context* ctx, const Part& path, VerifyWatch& watch, std::string* digest, std::string* why)
    {
        const auto known = m_digests.find(path);
        if (known != m_digests.end()) {
            *digest = known->second;
            return true;
        }
        const PartSource& source = parts.at(path);
        Sm3 hash;
        auto feed = [&](const unsigned char* data, size_t size) {
            for (size_t at = 0; at < size; at += kHashChunk) {
                const size_t n = std::min(kHashChunk, size - at);
                hash.update(data + at, n);
                if (!watch.advance(n))
                    return false;
            }
            return true;
        };
        bool fed = true;
        if (source.held) {
            fed = feed(reinterpret_cast<const unsigned char*>(source.bytes.data()), source.bytes.size());
        } else if (source.spool) {
            std::vector<unsigned char> chunk(kHashChunk);
            SpoolReader reader(source.spool);
            while (fed && reader.position() < source.spool->size()) {
                const size_t n = reader.read(chunk.data(), chunk.size());
                if (n == 0) {
                    *why = " 的文件无法读取";
                    return false;
                }
                fed = feed(chunk.data(), n);
            }
        } else {
            ZipRead result = ZipRead::Damaged;
            LocalBuffer data(ctx, readZipEntry(ctx, *source.archive, source.entry,
                                               size_t(std::min<uint64_t>(kMaxBinaryEntry, source.size)), &result));
            if (!data) {
                *why = result == ZipRead::TooLarge ? " 的文件比其目录所写的大，未验证" : " 的文件无法读取";
                return false;
            }
            // Other readers refuse an entry whose bytes disagree with its size or CRC.
            if (result != ZipRead::Ok) {
                *why = " 的文件与其目录所写的大小或校验码不符，已损坏";
                return false;
            }
            fed = feed(data.get()->data, data.get()->len);
        }
        if (!fed) {
            *why = nsKestrum::kVerifyCancelledText;
            return false;
        }
        *digest = hash.final();
        m_digests.emplace(path, *digest);
        if (source.trace)
            source.trace->note(path.row(), PartTrace::Verified);
        return true;
    }

    static bool checkSignedValue(const SignaturePlan& plan, std::string* why)
    {
        if (plan.entry.type == "Sign") {
            SignedDataSigner signer;
            if (!verifySignedData(reinterpret_cast<const unsigned char*>(plan.signedValue.data()),
                                  plan.signedValue.size(), false, plan.signatureBytes, why, &signer))
                return false;
            // A digital signature that shows a seal is held to the seal's rule.
            SesSeal seal;
            std::string part;
            switch (drawnSeal(plan.sealPlaces, plan.signedValue, &seal, &part)) {
            case PicturedSeal::None:
                return true;
            case PicturedSeal::Broken:
                *why = "签名所显示的印章无法解析（" + part + "）";
                return false;
            case PicturedSeal::Seal:
                break;
            }
            return sealHeldBy(seal, signer.certificate, why);
        }
        SesSignature value;
        std::string part;
        if (!parseSignature(reinterpret_cast<const unsigned char*>(plan.signedValue.data()), plan.signedValue.size(),
                            &value, &part)) {
            *why = "签名值无法解析（" + part + "）";
            return false;
        }
        if (value.dataHash != sm3(plan.signatureBytes.data(), plan.signatureBytes.size())) {
            *why = "签名文件 " + shownPartName(plan.entry.path.name()) + " 在签章后被修改";
            return false;
        }
        if (value.algorithm != kSm2WithSm3Oid) {
            *why = "不支持的签名算法 " + value.algorithm.substr(0, 64);
            return false;
        }
        if (value.signerCertificate.empty()) {
            *why = "签名值中没有签名者的证书";
            return false;
        }
        X509Ptr cert = readCertificate(value.signerCertificate);
        if (!cert) {
            *why = "签名者证书无法解析";
            return false;
        }
        if (!sm2Verify(X509_get0_pubkey(cert.get()), value.toSign, value.signature)) {
            *why = "签名值验证失败";
            return false;
        }
        if (!sealHeldBy(value.seal, value.signerCertificate, why))
            return false;
        SesSeal drawn;
        const PicturedSeal shown = drawnSeal(plan.sealPlaces, plan.signedValue, &drawn, &part);
        if (shown == PicturedSeal::Broken || (shown == PicturedSeal::Seal && drawn.infoDer != value.seal.infoDer)) {
            *why = "签名所显示的印章不是签名值中的印章";
            return false;
        }
        if (value.signTime == 0) {
            *why = "签章时间无法读取";
            return false;
        }
        if (value.signTime < value.seal.validFromTime || value.signTime > value.seal.validToTime) {
            *why = "签章时间 " + value.timeInfo + " 不在印章有效期 " + value.seal.validFrom + " 至 " + value.seal.validTo +
                   " 内";
            return false;
        }
        return true;
    }
};

enum class Planned { Whole, Failing, OverBound };

// Reads a file of a signature, at most limit bytes, within what the verification still reads.
// OverBound when the part is there but does not fit; Failing (with the text failing) when it is
// missing or too large.
Planned readSignatureFile(SavedParts& parts, OfdVerifyJob& job, const std::string& path, size_t limit,
                          std::string* out, const char* failing, std::string* failure)
{
    switch (parts.read(path, out, limit, job.signatureFiles)) {
    case SavedParts::Bounded::Read:
        return Planned::Whole;
    case SavedParts::Bounded::OverBound:
        *failure = "签名文件合计超过 " + megabytes(kMaxSignatureFilesRead) + "，超出验证的上限，未验证";
        return Planned::OverBound;
    case SavedParts::Bounded::Damaged:
        *failure = damagedText(path);
        return Planned::Failing;
    case SavedParts::Bounded::Missing:
        break;
    }
    *failure = failing;
    return Planned::Failing;
}

// Reads the signature's files and its references into the plan. Failing: the check of this
// signature fails where plan->failure or a reference's failure says; OverBound: its files or
// parts do not fit the bounds (plan->failure), nothing is to be hashed.
Planned planSignature(Document& doc, SavedParts& parts, OfdVerifyJob& job, SignaturePlan* plan)
{
    const std::string& path = plan->entry.path.name();
    pugi::xml_document xml;
    const Planned read =
        readSignatureFile(parts, job, path, kMaxXmlEntry, &plan->signatureBytes, "签名文件缺失", &plan->failure);
    if (read != Planned::Whole)
        return read;
    if (!parseXml(reinterpret_cast<const unsigned char*>(plan->signatureBytes.data()), plan->signatureBytes.size(),
                  &xml)) {
        plan->failure = "签名文件无法解析";
        return Planned::Failing;
    }
    const pugi::xml_node root = xml.document_element();
    const pugi::xml_node references = child(child(root, "SignedInfo"), "References");
    const std::string method = trimmed(references.attribute("CheckMethod").value());
    if (!method.empty() && method != kSm3Oid && fz_strcasecmp(method.c_str(), "SM3") != 0) {
        plan->failure = "不支持的校验方法 " + method.substr(0, 64);
        return Planned::Failing;
    }
    for (pugi::xml_node node = references.first_child(); node; node = node.next_sibling()) {
        if (!isElement(node, "Reference"))
            continue;
        Reference ref;
        ref.fileRef = trimmed(node.attribute("FileRef").value());
        ref.shown = shownPartName(ref.fileRef);
        if (plan->references.size() >= kMaxReferences) {
            plan->failure = "引用过多（超过 " + std::to_string(kMaxReferences) + " 个），在引用 " + ref.shown + " 处停止";
            return Planned::Failing;
        }
        // A reference names the part that reading finds, in whatever spelling.
        ref.path = doc.partKey(Package::resolve(path, ref.fileRef));
        if (!unbase64(childText(node, "CheckValue"), &ref.expected))
            ref.expected.clear();
        if (ref.path.empty()) {
            ref.failure = "引用 " + ref.shown + " 指向文档包之外";
        } else if (!job.parts.count(ref.path)) {
            PartSource source;
            const uint64_t room = kMaxVerifiedBytes - std::min(job.total, kMaxVerifiedBytes);
            if (!parts.source(ref.path.name(), size_t(std::min<uint64_t>(room, kMaxBinaryEntry)), &source)) {
                ref.failure = "引用 " + ref.shown + " 的文件缺失";
            } else if (source.size > kMaxBinaryEntry) {
                ref.failure = "引用 " + ref.shown + " 的文件过大（" + megabytes(source.size) + "），未验证";
            } else if (source.size > room) {
                plan->failure = "引用的文件合计超过 " + megabytes(kMaxVerifiedBytes) + "，超出验证的上限，未验证";
                return Planned::OverBound;
            } else {
                job.total += source.size;
                job.parts.emplace(ref.path, std::move(source));
            }
        }
        const bool stop = !ref.failure.empty();
        plan->references.push_back(std::move(ref));
        if (stop)
            return Planned::Failing;
    }
    if (plan->references.empty()) {
        plan->failure = "没有引用任何文件";
        return Planned::Failing;
    }
    const std::string valuePath = Package::resolve(path, childText(root, "SignedValue"));
    plan->valuePath = doc.partKey(valuePath);
    const Planned value = readSignatureFile(parts, job, valuePath, kMaxSignedValue + 1, &plan->signedValue,
                                            parts.exists(valuePath) ? "签名值文件过大" : "签名值文件缺失",
                                            &plan->failure);
    if (value != Planned::Whole)
        return value;
    if (plan->signedValue.size() > kMaxSignedValue) {
        plan->failure = "签名值文件过大";
        return Planned::Failing;
    }
    if (!readSealPlaces(parts, path, root, plan->valuePath, &job.sealBytes, &plan->sealPlaces, &plan->failure))
        return Planned::Failing;
    return Planned::Whole;
}

// The files of a signature that was checked: its Signature.xml, its signed value and the seal
// files holding a seal.
std::vector<Part> signatureFiles(const SignaturePlan& plan)
{
    std::vector<Part> files{plan.entry.path, plan.valuePath};
    for (const SealPlace& place : plan.sealPlaces) {
        SesSeal seal;
        std::string why;
        if (!place.isValue && place.read &&
            findPicturedSeal(reinterpret_cast<const unsigned char*>(place.bytes.data()), place.bytes.size(), &seal,
                             &why) == PicturedSeal::Seal)
            files.push_back(place.path);
    }
    return files;
}

// The parts a document's structure uses, each resource file read once.
class StructureWalk {
public:
    StructureWalk(fz_context* ctx, Document& doc, SavedParts& parts) : m_ctx(ctx), m_doc(doc), m_parts(parts) {}

    std::set<Part> used;
    // What the resource files read may take, all of them together.
    XmlBudget xml;

    // The font and media files a set of resources declares.
    void addDeclaredFiles(const ResourceSet& set)
    {
        for (const auto& font : set.fonts())
            if (!font.second.file.empty())
                used.insert(m_doc.partKey(font.second.file));
        for (const auto& media : set.medias())
            if (!media.second.file.empty())
                used.insert(m_doc.partKey(media.second.file));
    }

    // A Res file and the files it declares; a file named again is not read again.
    void addResources(const std::string& path)
    {
        if (!used.insert(m_doc.partKey(path)).second)
            return;
        ResourceSet set;
        set.load(m_ctx, m_doc.package(), path, &xml);
        addDeclaredFiles(set);
        set.clear(m_ctx);
    }

    // The pages' and templates' own resources (PageRes), read within the bound of the
    // verification; a page names at most kMaxPageResources of them.
    void addPageResources(const std::set<Part>& pages)
    {
        ReadBound bound(kMaxVerifiedBytes);
        for (const Part& page : pages) {
            std::string bytes;
            // Read and parsed as drawing reads and parses a page.
            if (m_parts.read(page.name(), &bytes, m_doc.package()->xmlPartLimit(), bound) != SavedParts::Bounded::Read)
                continue;
            pugi::xml_document xml;
            if (!mentionsPageRes(bytes) || !parseXml(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                                     &xml, m_doc.pageLedger()->operationLimit()))
                continue;
            size_t named = 0;
            for (pugi::xml_node n = xml.document_element().first_child(); n && named < kMaxPageResources;
                 n = n.next_sibling())
                if (isElement(n, "PageRes")) {
                    ++named;
                    const std::string path = Package::resolve(page.name(), trimmed(n.child_value()));
                    if (!path.empty())
                        addResources(path);
                }
        }
    }

private:
    static bool mentionsPageRes(const std::string& bytes)
    {
        static const std::string needle = "pageres";
        return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end(), [](char a, char b) {
                   return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
               }) != bytes.end();
    }

    fz_context* m_ctx;
    Document& m_doc;
    SavedParts& m_parts;
};

} // namespace

// Why a document whose structure could not be read whole is not checked.
static std::string structureTooLarge()
{
    return "文档的资源文件合计超过 " + megabytes(kMaxOperationXml) + "，超出验证的上限，未验证";
}

std::set<Part> structureParts(fz_context* ctx, Document& doc, SavedParts& parts, bool* complete)
{
    StructureWalk walk(ctx, doc, parts);
    std::set<Part>& used = walk.used;
    used.insert(doc.partKey("OFD.xml"));
    used.insert(doc.partKey(doc.documentPath()));
    std::set<Part> pages; // and templates
    const auto add = [&](const std::string& base, const std::string& ref) {
        const std::string path = Package::resolve(base, trimmed(ref.c_str()));
        if (!path.empty())
            used.insert(doc.partKey(path));
    };
    for (pugi::xml_node body = doc.ofdXml().document_element().first_child(); body; body = body.next_sibling()) {
        if (!isElement(body, "DocBody"))
            continue;
        add("OFD.xml", childText(body, "DocRoot"));
        for (pugi::xml_node v = child(child(body, "Versions"), "Version"); v; v = v.next_sibling())
            add("OFD.xml", v.attribute("BaseLoc").value());
    }
    const std::string& base = doc.documentPath();
    const pugi::xml_node document = doc.documentXml().document_element();
    const auto addPage = [&](const std::string& ref) {
        const std::string path = Package::resolve(base, trimmed(ref.c_str()));
        if (!path.empty())
            pages.insert(doc.partKey(path));
    };
    for (pugi::xml_node n = child(document, "CommonData").first_child(); n; n = n.next_sibling()) {
        if (isElement(n, "PublicRes") || isElement(n, "DocumentRes")) {
            const std::string path = Package::resolve(base, trimmed(n.child_value()));
            if (!path.empty())
                walk.addResources(path);
        } else if (isElement(n, "TemplatePage")) {
            addPage(n.attribute("BaseLoc").value());
        }
    }
    for (pugi::xml_node page = child(child(document, "Pages"), "Page"); page; page = page.next_sibling())
        addPage(page.attribute("BaseLoc").value());
    for (const char* name : {"Annotations", "Attachments", "CustomTags", "Extensions"})
        add(base, childText(document, name));
    for (int i = 0; i < doc.pageCount(); ++i) {
        if (!doc.page(i).path.empty())
            pages.insert(doc.partKey(doc.page(i).path));
        for (const std::string& file : doc.annotationFiles(doc.page(i).ofdId))
            used.insert(doc.partKey(file));
    }
    walk.addDeclaredFiles(doc.resources());
    walk.addPageResources(pages);
    used.insert(pages.begin(), pages.end());
    used.erase(Part());
    if (complete)
        *complete = !walk.xml.spent();
    return used;
}

namespace {

// The parts some signature of the plans does not reference, in package order. Left aside: the
// signature list and the files of the signatures checked now, unless the document's own
// structure uses them.
std::vector<std::string> uncoveredParts(fz_context* ctx, Document& doc, SavedParts& parts,
                                        const std::string& listPath, const std::vector<SignaturePlan>& plans,
                                        bool* complete)
{
    std::set<Part> aside{doc.partKey(listPath)};
    for (const SignaturePlan& plan : plans)
        for (const Part& file : signatureFiles(plan))
            aside.insert(file);
    for (const Part& part : structureParts(ctx, doc, parts, complete))
        aside.erase(part);
    std::vector<std::set<Part>> covered;
    for (const SignaturePlan& plan : plans) {
        covered.emplace_back();
        for (const Reference& ref : plan.references)
            covered.back().insert(ref.path);
    }
    std::vector<std::string> out;
    for (const Part& part : parts.names()) {
        if (aside.count(part))
            continue;
        for (const std::set<Part>& paths : covered)
            if (!paths.count(part)) {
                out.push_back(shownName(part.name()));
                break;
            }
    }
    return out;
}

} // namespace

std::unique_ptr<VerifyJob> prepareOfdVerify(fz_context* ctx, Document& doc, int signId, std::string* why)
{
    SignatureList list;
    if (!readList(ctx, doc, &list)) {
        *why = "当前文档没有电子签章";
        return nullptr;
    }
    // The entries' data is checked by the job, without the document's lock.
    if (ambiguousPackage(doc, why, false))
        return nullptr;
    SavedParts parts(ctx, doc);
    // The list is read as the signatures are: bytes other readers refuse are not judged by.
    if (parts.damaged(list.path)) {
        *why = damagedText(list.path);
        return nullptr;
    }
    auto job = std::make_unique<OfdVerifyJob>();
    job->dataCheck = doc.package()->dataCheck();
    const std::vector<SignatureEntry> entries = entriesOf(doc, list);
    bool whole = true;
    for (const SignatureEntry& entry : entries) {
        if (signId != -1 && entry.number != signId)
            continue;
        SignaturePlan plan;
        plan.entry = entry;
        const Planned planned = planSignature(doc, parts, *job, &plan);
        if (planned == Planned::OverBound) {
            *why = signatureTag(entry.id) + plan.failure;
            return nullptr;
        }
        job->plans.push_back(std::move(plan));
        // The check stops at its first failure: nothing after it is needed.
        if (planned == Planned::Failing) {
            whole = false;
            break;
        }
    }
    if (job->plans.empty()) {
        *why = signId == -1 ? "当前文档没有电子签章" : "签名 " + std::to_string(signId) + " 不存在";
        return nullptr;
    }
    if (whole) {
        bool complete = true;
        job->uncovered = uncoveredParts(ctx, doc, parts, list.path, job->plans, &complete);
        if (!complete) {
            *why = structureTooLarge();
            return nullptr;
        }
    }
    job->trace = doc.package()->trace();
    job->list = doc.partKey(list.path);
    job->wholeList = whole && signId == -1;
    return job;
}

bool reportOfdSignature(SavedParts& parts, const SignatureEntry& entry, const pugi::xml_node& root,
                        const std::string& signatureBytes, const std::string& value, const SesSignature& signature,
                        SealReport* out)
{
    if (entry.type != "Sign") {
        reportSeal(signature.seal, out);
        if (X509Ptr cert = readCertificate(signature.signerCertificate))
            out->signedBy = subjectOf(cert.get());
        return true;
    }
    SignedDataSigner signer;
    std::string failure;
    if (verifySignedData(reinterpret_cast<const unsigned char*>(value.data()), value.size(), false, signatureBytes,
                         &failure, &signer))
        if (X509Ptr cert = readCertificate(signer.certificate))
            out->signedBy = subjectOf(cert.get());
    const Part valuePath = parts.partKey(Package::resolve(entry.path.name(), childText(root, "SignedValue")));
    SesSeal seal;
    std::vector<SealPlace> places;
    uint64_t held = 0;
    std::string unread;
    readSealPlaces(parts, entry.path.name(), root, valuePath, &held, &places, &unread);
    if (drawnSeal(places, value, &seal, &failure) == PicturedSeal::Seal) {
        reportSeal(seal, out);
        return true;
    }
    // A digital signature without a seal: only its signer.
    out->certificates = out->signedBy;
    out->signMethod = signer.method;
    return true;
}

} // namespace kestrum::ofd

/*
 * Reads parts of a document as a save would write them, lists the body's signatures, and words the
 * reasons for refusing a package. SavedParts takes the set of changed parts once, at construction;
 * source() then decides where a part's bytes come from, and both read() forms build on it. The
 * signature list goes from readList through entriesOf, which adds numbers to what listedEntries
 * finds. ambiguousPackage reports the first fault that touches a saved part and leaves the entry
 * data to dataAmbiguous.
 */
#include "ofd/ofd-signature-parts.h"

#include "core/fz-holders.h"
#include "ofd/ofd-xml.h"
#include "ofd/ofd-zip-names.h"

#include <kestrum/security.h>

#include <set>

namespace kestrum::ofd {

// Copies the bytes, so the result outlives the buffer. A null buffer gives the same empty string
// as an empty one; callers that must tell them apart test for null first.
std::string bytesOf(fz_buffer* b)
{
    return b ? std::string(reinterpret_cast<const char*>(b->data), b->len) : std::string();
}

std::string signatureTag(const std::string& id)
{
    return "签名 " + shownName(id, 64) + "：";
}

// m_changed holds plain pointers that source() follows later, so the models behind them must
// outlive the reads. A part that becomes changed after this call is not noticed.
SavedParts::SavedParts(fz_context* ctx, Document& doc) : m_ctx(ctx), m_doc(doc)
{
    m_changed = doc.changedParts(ctx, &m_turned, &m_listed);
}

// Parts of the package come first, in its order, then changed parts it does not have yet; seen
// keeps a part that is in both from appearing twice.
std::vector<Part> SavedParts::names() const
{
    std::set<Part> seen;
    std::vector<Part> out;
    for (const Part& part : m_doc.package()->parts())
        if (!m_doc.leftOut(part) && seen.insert(part).second)
            out.push_back(part);
    for (const auto& part : m_changed)
        if (!m_doc.leftOut(part.first) && seen.insert(part.first).second)
            out.push_back(part.first);
    return out;
}

bool SavedParts::read(const std::string& path, std::string* out, size_t limit)
{
    PartSource source;
    // source() applies limit only to bytes it reads from the package itself, so the size of
    // serialised, spooled and archived parts is checked here.
    if (!this->source(path, limit, &source) || source.size > limit)
        return false;
    if (source.held) {
        *out = std::move(source.bytes);
        return true;
    }
    if (source.spool) {
        out->assign(size_t(source.spool->size()), '\0');
        return source.spool->readAt(0, reinterpret_cast<unsigned char*>(&(*out)[0]), out->size()) == out->size();
    }
    // Neither held nor spooled: source() found a plain archive entry and gave only its place, so
    // the package reads it now.
    LocalBuffer data(m_ctx, m_doc.package()->read(m_ctx, source.part, limit));
    if (!data)
        return false;
    *out = bytesOf(data.get());
    return true;
}

SavedParts::Bounded SavedParts::read(const std::string& path, std::string* out, size_t limit, ReadBound& bound)
{
    // With limit 100 and 40 left, room is 40: an existing part of 60 bytes fails to read and is
    // OverBound. With 100 or more left the bound is not the cause, and a failed read is Missing.
    const size_t room = bound.room(limit);
    if (!path.empty() && read(path, out, room)) {
        bound.spend(out->size());
        // Asked only after the read, since it is the read that shows whether the bytes match their
        // records. Damaged bytes have already been taken from the bound.
        if (damaged(path)) {
            out->clear();
            return Bounded::Damaged;
        }
        return Bounded::Read;
    }
    out->clear();
    return room < limit && exists(path) ? Bounded::OverBound : Bounded::Missing;
}

bool SavedParts::exists(const std::string& path) const
{
    const Part key = m_doc.partKey(path);
    if (key.empty() || m_doc.leftOut(key))
        return false;
    return m_changed.count(key) || m_doc.spooled(path) || key.row() >= 0;
}

// Changed and spooled parts do not get their bytes from the archive, so a mismatch there says
// nothing about them.
bool SavedParts::damaged(const std::string& path) const
{
    const Part key = m_doc.partKey(path);
    return !key.empty() && !m_changed.count(key) && !m_doc.spooled(path) && m_doc.package()->altered(key);
}

std::string damagedText(const std::string& path)
{
    return "文件 " + shownPartName(path) + " 与其目录所写的大小或校验码不符，已损坏";
}

// The order of the sources matters: a changed model goes before spooled bytes, and both before the
// package, so an edited part is never read in its old form.
bool SavedParts::source(const std::string& path, size_t limit, PartSource* out)
{
    const Part key = m_doc.partKey(path);
    if (key.empty() || m_doc.leftOut(key))
        return false;
    out->part = key;
    out->trace = m_doc.package()->trace();
    auto changed = m_changed.find(key);
    if (changed != m_changed.end()) {
        LocalBuffer data(m_ctx, serialiseXml(m_ctx, *changed->second));
        out->bytes = bytesOf(data.get());
        out->size = out->bytes.size();
        out->held = true;
        return true;
    }
    if (std::shared_ptr<SpoolFile> spool = m_doc.spooled(path)) {
        // The size is taken before the move empties the local pointer.
        out->size = spool->size();
        out->spool = std::move(spool);
        return true;
    }
    Package* package = m_doc.package();
    if (key.row() < 0)
        return false;
    // Only a plain archive entry can be left for later reading. Otherwise the bytes are fetched
    // below, while the document is at hand.
    if (!package->enciphered() && package->zipEntry(key, &out->entry, &out->archive)) {
        out->size = out->entry.size;
        return true;
    }
    // Replaced in memory, or enciphered: read now.
    LocalBuffer data(m_ctx, package->read(m_ctx, key, limit));
    if (!data)
        return false;
    out->bytes = bytesOf(data.get());
    out->size = out->bytes.size();
    out->held = true;
    return true;
}

// xml may point into out->scratch, so the list has to stay alive and in place while xml is used. A
// body without a usable list path gives null and false.
bool readList(fz_context* ctx, Document& doc, SignatureList* out)
{
    out->path = Package::resolve("OFD.xml", childText(doc.docBody(), "Signatures"));
    out->xml = out->path.empty() ? nullptr : doc.readPart(ctx, out->path, &out->scratch);
    return out->xml != nullptr;
}

std::vector<SignatureEntry> listedEntries(Document& doc, const pugi::xml_document& list, const std::string& listPath,
                                          std::set<Part>* files)
{
    std::vector<SignatureEntry> out;
    size_t listed = 0;
    for (pugi::xml_node sig = list.document_element().first_child(); sig && listed < kMaxSignatures;
         sig = sig.next_sibling()) {
        if (!isElement(sig, "Signature"))
            continue;
        // Counted before the duplicate test, so repeated listings use up the bound too: three
        // listings with one repeat count as three but give two entries.
        ++listed;
        SignatureEntry entry;
        entry.id = trimmed(sig.attribute("ID").value());
        entry.type = trimmed(sig.attribute("Type").value());
        if (entry.type.empty())
            entry.type = "Seal";
        entry.path = doc.partKey(Package::resolve(listPath, trimmed(sig.attribute("BaseLoc").value())));
        // The first listing of a file wins. Listings whose path gives no part are kept, each with
        // an empty path, and are not compared with one another.
        if (!entry.path.empty() && !files->insert(entry.path).second)
            continue;
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<SignatureEntry> entriesOf(Document& doc, const SignatureList& list)
{
    std::set<Part> files;
    std::vector<SignatureEntry> out = listedEntries(doc, *list.xml, list.path, &files);
    // Numbers are given in list order, so of two files both listed as "7" the first keeps 7 and
    // the second gets a number from the reserve. Asking again gives the same numbers.
    for (SignatureEntry& entry : out)
        entry.number = doc.signatureNumbers().numberOf(entry.id, entry.path.name());
    return out;
}

namespace {

// What of the archive's layout other readers could read otherwise, said shortly.
std::string layoutText(const ZipLayoutFault& fault, const std::string& name)
{
    const std::string at = std::to_string(fault.offset);
    // There is no default, so compilers that check enum switches can point out a new kind; None
    // falls through to the general text.
    switch (fault.kind) {
    case ZipLayoutFault::Unaccounted:
        return fault.offset == 0 ? "文件开头有不属于任何条目的数据" : "第 " + at + " 字节起有不属于任何条目的数据";
    case ZipLayoutFault::Overlap:
        return "条目 " + name + " 与其他数据重叠";
    case ZipLayoutFault::LocalHeader:
        return "条目 " + name + " 的本地文件头或数据描述符与目录不符";
    case ZipLayoutFault::Encrypted:
        return "加密的条目 " + name;
    case ZipLayoutFault::SecondEnd:
        return "第二个目录（第 " + at + " 字节）";
    case ZipLayoutFault::Zip64:
        return "与结束记录不符的 ZIP64 结束记录";
    case ZipLayoutFault::Counts:
        return "结束记录所写的条目数或目录大小与目录不符";
    case ZipLayoutFault::Cut:
        return "条目过多，目录未能全部读取";
    case ZipLayoutFault::Comment:
        return "结束记录的注释中有其他记录";
    case ZipLayoutFault::Method:
        return "条目 " + name + " 的压缩方式既不是存储也不是 Deflate";
    case ZipLayoutFault::StreamEnd:
        return "条目 " + name + " 的压缩数据在其所写的大小之前结束，其后还有数据";
    case ZipLayoutFault::Content:
        return "条目 " + name + " 的数据与其目录所写的大小或校验码不符";
    case ZipLayoutFault::StoredEnd:
        return "条目 " + name + " 未经压缩，其后的数据描述符却没有签名，流式读取的程序无法确定其数据在何处结束";
    case ZipLayoutFault::DescriptorInData:
        return "条目 " + name + " 未经压缩，其数据中间含有与之相符的数据描述符，流式读取的程序会在该处结束该条目";
    case ZipLayoutFault::None:
        break;
    }
    return "未知的结构";
}

} // namespace

std::string shownPartName(const std::string& name)
{
    std::string out = shownName(name, 256);
    // The cast matters where char is signed: bytes of UTF-8 characters from 0x80 up would be
    // negative there and turn into '?'.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    return out;
}

bool dataAmbiguous(ZipDataCheck& check, const std::function<bool(uint64_t)>& advance, std::string* why)
{
    ZipLayoutFault fault;
    // Only Sound gives false. A package too large to check and a cancelled check count as
    // ambiguous as well, so callers must read *why to tell them apart.
    switch (check.run(advance, &fault)) {
    case ZipDataCheck::Result::Sound:
        return false;
    case ZipDataCheck::Result::Fault:
        *why = "文档包的结构可被其他程序读成不同的内容：" + layoutText(fault, shownPartName(fault.name));
        break;
    case ZipDataCheck::Result::TooLarge:
        *why = "文档包过大，无法确认其结构";
        break;
    case ZipDataCheck::Result::Cancelled:
        *why = nsKestrum::kVerifyCancelledText;
        break;
    }
    return true;
}

bool ambiguousPackage(Package& package, const std::function<bool(const Part&)>& leftOut, std::string* why,
                      bool withData)
{
    // Two entries of one name first: the text names both.
    std::vector<Ambiguity> found = package.ambiguities();
    // The sort is stable, so faults of one kind stay in the package's order and the one reported
    // does not vary.
    std::stable_sort(found.begin(), found.end(),
                     [](const Ambiguity& a, const Ambiguity& b) { return a.kind < b.kind; });
    for (const Ambiguity& a : found) {
        // One side left out is enough to drop the finding, because the saved package then no
        // longer holds both. A finding that names no part is not dropped.
        if ((!a.part.empty() && leftOut(a.part)) || (!a.otherPart.empty() && leftOut(a.otherPart)))
            continue;
        const std::string first = shownPartName(a.first);
        const std::string second = shownPartName(a.second);
        switch (a.kind) {
        case Ambiguity::SameName:
            *why = "文档包中有重复或仅写法不同的同名部分：" + first + "、" + second;
            break;
        case Ambiguity::FolderData:
            *why = "文档包中的文件夹条目带有数据：" + first;
            break;
        case Ambiguity::LocalName:
            *why = "文档包中条目的名称与其本地文件头所写的不同：" + first + "、" + second;
            break;
        // An empty second name marks a damaged field; otherwise it is the name the field gives.
        case Ambiguity::PathField:
            *why = a.second.empty() ? "文档包中条目的 Unicode Path 字段已损坏：" + first
                                    : "文档包中条目的 Unicode Path 字段不是为其名称所写，其他程序可能读成不同的名称：" +
                                          first + "、" + second + " (Unicode Path)";
            break;
        case Ambiguity::BadName:
            *why = "文档包中有不能作为部分名称的条目：" + first;
            break;
        case Ambiguity::Unread:
            *why = "文档包中有其他程序读取名称的方式无法确定的条目：" + first + a.second;
            break;
        case Ambiguity::Layout:
            *why = "文档包的结构可被其他程序读成不同的内容：" + layoutText(a.layout, shownPartName(a.layout.name));
            break;
        }
        return true;
    }
    // Reached only when no finding above counted. Without withData, or when the package offers no
    // data check, the entry data stays unexamined and the answer is false.
    return withData && package.dataCheck() && dataAmbiguous(*package.dataCheck(), {}, why);
}

bool ambiguousPackage(Document& doc, std::string* why, bool withData)
{
    return ambiguousPackage(*doc.package(), [&doc](const Part& part) { return doc.leftOut(part); }, why, withData);
}

} // namespace kestrum::ofd

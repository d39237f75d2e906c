/*
 * Brings a PDF's information dictionary and its XMP packet into agreement, as PDF/A asks. The
 * information entries are completed first; the packet is then built from those same values and
 * stored as a stream under the catalogue's Metadata key. The order matters, because most XMP
 * properties are read back from the dictionary. MuPDF calls that may raise an error run inside
 * fzCall, and text crosses into the packet through xmlEscape.
 */
#include "pdfa-metadata.h"

#include "markup.h"

#include "core/fz-holders.h"

#include <cctype>
#include <ctime>

namespace kestrum::exporting {

namespace {

const char kProducer[] = "Kestrum";

std::string nowPdfDate()
{
    const std::time_t now = std::time(nullptr);
    // Broken down as UTC, which is what the closing Z in the format states.
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "D:%Y%m%d%H%M%SZ", &tm);
    return text;
}

// Text of an information entry; empty when missing.
std::string infoText(fz_context* ctx, pdf_obj* info, const char* key)
{
    // The conversion to std::string copies the text at once, so the result does not depend on
    // MuPDF's storage.
    return fzCall(ctx, [&] { return pdf_dict_gets(ctx, info, key) ? pdf_to_text_string(ctx, pdf_dict_gets(ctx, info, key)) : ""; });
}

void putInfoText(fz_context* ctx, pdf_obj* info, const char* key, const std::string& value)
{
    // The dictionary takes its own reference to the new string and the call drops ours, so nothing
    // is left to release.
    fzCall(ctx, [&] { pdf_dict_puts_drop(ctx, info, key, pdf_new_text_string(ctx, value.c_str())); });
}

// An empty value gives no element at all. The name is written as it is and must already be a valid
// prefixed XML name.
std::string element(const char* name, const std::string& value)
{
    return value.empty() ? std::string() : std::string("<") + name + ">" + xmlEscape(value) + "</" + name + ">";
}

// XMP defines title and description as language alternatives, so the value is wrapped in an
// rdf:Alt with a default-language item.
std::string alternative(const char* name, const std::string& value)
{
    return value.empty() ? std::string()
                         : std::string("<") + name + "><rdf:Alt><rdf:li xml:lang=\"x-default\">" + xmlEscape(value)
            + "</rdf:li></rdf:Alt></" + name + ">";
}

} // namespace

std::string xmpDate(const std::string& pdfDate)
{
    std::string s = pdfDate;
    if (s.compare(0, 2, "D:") == 0)
        s.erase(0, 2);
    size_t digits = 0;
    while (digits < s.size() && digits < 14 && std::isdigit(static_cast<unsigned char>(s[digits])))
        ++digits;
    // A date needs a full year, and each later part takes two digits, so an odd count means that
    // one is cut short.
    if (digits < 4 || digits % 2 != 0)
        return std::string();
    // Supplies the parts that are left out, from the same position on: "D:2024" has 4 digits,
    // takes "0101000000" from here and becomes 2024-01-01T00:00:00Z.
    const char* defaults = "00000101000000";
    std::string full = s.substr(0, digits) + std::string(defaults + digits, 14 - digits);
    std::string out = full.substr(0, 4) + "-" + full.substr(4, 2) + "-" + full.substr(6, 2) + "T" + full.substr(8, 2) + ":"
        + full.substr(10, 2) + ":" + full.substr(12, 2);
    const std::string zone = s.substr(digits);
    if (!zone.empty() && (zone[0] == '+' || zone[0] == '-') && zone.size() >= 3) {
        // For "+05'30'" the hours are 05 and the two characters after the first quote give 30, so
        // the result ends in +05:30. "+05" alone keeps 00 minutes, and a zone with anything but
        // digits falls back to Z.
        std::string hours = zone.substr(1, 2), minutes = "00";
        const size_t quote = zone.find('\'');
        if (quote != std::string::npos && zone.size() >= quote + 3)
            minutes = zone.substr(quote + 1, 2);
        for (char c : hours + minutes)
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return out + "Z";
        return out + zone[0] + hours + ":" + minutes;
    }
    return out + "Z";
}

void putPdfaMetadata(fz_context* ctx, pdf_document* doc)
{
    pdf_obj* trailer = fzCall(ctx, [&] { return pdf_trailer(ctx, doc); });
    pdf_obj* info = fzCall(ctx, [&] { return pdf_dict_get(ctx, trailer, PDF_NAME(Info)); });
    if (!pdf_is_dict(ctx, info)) {
        // The trailer keeps the only reference to the new dictionary, so it is fetched again from
        // there as a borrowed pointer, like one that was present before.
        info = fzCall(ctx, [&] {
            pdf_obj* made = pdf_add_new_dict(ctx, doc, 8);
            pdf_dict_put_drop(ctx, trailer, PDF_NAME(Info), made);
            return pdf_dict_get(ctx, trailer, PDF_NAME(Info));
        });
    }
    std::string created = infoText(ctx, info, "CreationDate");
    // Taken once, so that ModDate and the XMP modification and metadata dates name the same
    // second.
    const std::string modified = nowPdfDate();
    // A creation date that xmpDate cannot read would be missing from the packet while still
    // standing in the dictionary, so the current time replaces it in both.
    if (xmpDate(created).empty())
        created = modified;
    putInfoText(ctx, info, "CreationDate", created);
    putInfoText(ctx, info, "ModDate", modified);
    std::string producer = infoText(ctx, info, "Producer");
    if (producer.empty()) {
        producer = kProducer;
        putInfoText(ctx, info, "Producer", producer);
    }
    // Entries XMP would not carry the same way go.
    fzCall(ctx, [&] {
        pdf_dict_dels(ctx, info, "Trapped");
    });

    // The begin attribute holds the UTF-8 byte order mark, which tells readers the packet's
    // encoding. Part 2 with conformance B declares PDF/A-2b.
    const std::string xmp = std::string("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n")
        + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
          "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
          "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">"
          "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance><dc:format>application/pdf</dc:format>"
        + alternative("dc:title", infoText(ctx, info, "Title"))
        + (infoText(ctx, info, "Author").empty()
               ? std::string()
               : "<dc:creator><rdf:Seq><rdf:li>" + xmlEscape(infoText(ctx, info, "Author")) + "</rdf:li></rdf:Seq></dc:creator>")
        + alternative("dc:description", infoText(ctx, info, "Subject")) + element("pdf:Keywords", infoText(ctx, info, "Keywords"))
        + element("xmp:CreatorTool", infoText(ctx, info, "Creator")) + element("xmp:CreateDate", xmpDate(created))
        + element("xmp:ModifyDate", xmpDate(modified)) + element("xmp:MetadataDate", xmpDate(modified))
        + element("pdf:Producer", producer) + "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";

    LocalBuffer bytes(ctx, fzCall(ctx, [&] {
        return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(xmp.data()), xmp.size());
    }));
    fz_buffer* b = bytes.get();
    fzCall(ctx, [&] {
        pdf_obj* root = pdf_dict_get(ctx, trailer, PDF_NAME(Root));
        pdf_obj* dict = pdf_new_dict(ctx, doc, 2);
        pdf_obj* stream = nullptr;
        // fz_try is built on setjmp. stream changes inside the block, so it needs fz_var to keep
        // its value after a jump; dict is set before the block and does not.
        fz_var(stream);
        fz_try(ctx)
        {
            pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(Metadata));
            pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(XML));
            // The 0 says that the buffer holds uncompressed data.
            stream = pdf_add_stream(ctx, doc, b, dict, 0);
            pdf_dict_put(ctx, root, PDF_NAME(Metadata), stream);
        }
        fz_always(ctx)
        {
            // Runs on success and on failure alike. The catalogue holds its own reference to the
            // stream by then, and dropping a null stream does nothing.
            pdf_drop_obj(ctx, stream);
            pdf_drop_obj(ctx, dict);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
}

} // namespace kestrum::exporting

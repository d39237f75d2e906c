// EPUB 3 books: one XHTML part per page with its paragraphs (and, with option 1, its images),
// a navigation part listing the pages, and the package document.
#include "writers.h"

#include "markup.h"
#include "zip-package.h"

#include <chrono>
#include <ctime>
#include <random>

namespace kestrum::exporting {

namespace {

const char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

std::string xhtml(const std::string& title, const std::string& body)
{
    return std::string(kXmlHead) + "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" "
           "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><meta charset=\"UTF-8\"/><title>" + xmlEscape(title)
        + "</title></head><body>" + body + "</body></html>\n";
}

std::string newIdentifier()
{
    std::random_device device;
    std::mt19937_64 random(device());
    char text[40];
    const uint64_t a = random(), b = random();
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx", unsigned(a >> 32), unsigned(a >> 16) & 0xFFFF,
                  unsigned(a) & 0xFFF, unsigned(0x8000 | ((b >> 48) & 0x3FFF)), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return std::string("urn:uuid:") + text;
}

std::string utcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::string bookTitle(ExportSource& source)
{
    std::string title;
    try {
        title = source.model().info(source.context(), InfoField::Title);
    } catch (...) {
    }
    if (!title.empty())
        return title;
    const std::string& path = source.path();
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

} // namespace

void writeEpub(ExportJob& job)
{
    const bool images = job.primary == 1;
    const std::string title = bookTitle(job.source);
    ZipPackage zip(job.source.context(), job.output);
    // The media type comes first and stored, as readers look for it at a fixed place.
    zip.add("mimetype", "application/epub+zip", false);
    zip.add("META-INF/container.xml",
            std::string(kXmlHead) + "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
                                    "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
                                    "</rootfiles></container>\n");
    std::string manifest, spine, nav;
    forEachPage(job, [&](int index, fz_display_list* list) {
        const PageStructure page = pageStructure(job, list, images);
        const std::string n = std::to_string(index + 1);
        std::string body = "<section id=\"page" + n + "\" epub:type=\"chapter\">";
        int picture = 0;
        for (const PageBlock& block : page.blocks) {
            if (block.image) {
                const std::string name = "images/page" + n + "-" + std::to_string(++picture) + (block.jpeg ? ".jpg" : ".png");
                zip.add("OEBPS/" + name, block.picture, false);
                manifest += "<item id=\"img" + n + "-" + std::to_string(picture) + "\" href=\"" + name
                    + "\" media-type=\"" + (block.jpeg ? "image/jpeg" : "image/png") + "\"/>";
                body += "<p><img src=\"" + name + "\" alt=\"\"/></p>";
                continue;
            }
            const std::string text = paragraphText(block);
            if (!text.empty())
                body += "<p>" + xmlEscape(text) + "</p>";
        }
        body += "</section>";
        zip.add("OEBPS/page" + n + ".xhtml", xhtml(title, body));
        manifest += "<item id=\"page" + n + "\" href=\"page" + n + ".xhtml\" media-type=\"application/xhtml+xml\"/>";
        spine += "<itemref idref=\"page" + n + "\"/>";
        nav += "<li><a href=\"page" + n + ".xhtml\">" + n + "</a></li>";
    });
    zip.add("OEBPS/nav.xhtml", xhtml(title, "<nav epub:type=\"toc\" id=\"toc\"><ol>" + nav + "</ol></nav>"));
    zip.add("OEBPS/content.opf",
            std::string(kXmlHead) + "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"bookid\">"
                                    "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier id=\"bookid\">"
                + newIdentifier() + "</dc:identifier><dc:title>" + xmlEscape(title) + "</dc:title><dc:language>zh-CN</dc:language>"
                + "<meta property=\"dcterms:modified\">" + utcNow() + "</meta></metadata><manifest>"
                + "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>" + manifest
                + "</manifest><spine>" + spine + "</spine></package>\n");
    zip.close();
}

} // namespace kestrum::exporting

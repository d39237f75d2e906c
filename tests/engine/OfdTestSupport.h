// OFD packages made in memory, and page rendering through the engine's renderer.
#pragma once

#include "EngineTestSupport.h"
#include "ZipBytes.h"

#include <QBuffer>
#include <QImage>
#include <QMap>
#include <QSet>

namespace enginetest {

// The files of a one-page OFD document with the given page content (the inside of <ofd:Content>)
// and resources (the inside of PublicRes.xml's <ofd:Res>).
inline QMap<QString, QByteArray> ofdFiles(const QByteArray& content, const QByteArray& resources = QByteArray(),
                                         const QByteArray& pageBox = "0 0 210 297")
{
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    QMap<QString, QByteArray> files;
    files["OFD.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:OFD " + ns +
                       " Version=\"1.0\" DocType=\"OFD\"><ofd:DocBody><ofd:DocInfo><ofd:DocID>0123</ofd:DocID>"
                       "<ofd:Title>Test</ofd:Title><ofd:CreationDate>2021-03-04</ofd:CreationDate></ofd:DocInfo>"
                       "<ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>";
    files["Doc_0/Document.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Document " + ns +
                                  "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>" + pageBox +
                                  "</ofd:PhysicalBox></ofd:PageArea><ofd:PublicRes>PublicRes.xml</ofd:PublicRes>"
                                  "<ofd:MaxUnitID>100</ofd:MaxUnitID></ofd:CommonData><ofd:Pages>"
                                  "<ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:Pages></ofd:Document>";
    files["Doc_0/PublicRes.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Res " + ns +
                                   " BaseLoc=\"Res\"><ofd:Fonts><ofd:Font ID=\"2\" FontName=\"宋体\" FamilyName=\"宋体\"/>"
                                   "</ofd:Fonts>" + resources + "</ofd:Res>";
    files["Doc_0/Pages/Page_0/Content.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Page " + ns +
                                              "><ofd:Content><ofd:Layer ID=\"3\">" + content +
                                              "</ofd:Layer></ofd:Content></ofd:Page>";
    return files;
}

// A black filled square of 20 mm at (x, y) mm.
inline QByteArray squareAt(int x, int y);

// An OFD of one page of width x height millimetres showing the JPEG over the whole page.
inline QByteArray scanOfd(const QByteArray& picture, double width, double height)
{
    const QByteArray box = "0 0 " + QByteArray::number(width) + " " + QByteArray::number(height);
    QMap<QString, QByteArray> files =
        ofdFiles("<ofd:ImageObject ID=\"4\" ResourceID=\"20\" Boundary=\"" + box + "\" CTM=\""
                     + QByteArray::number(width) + " 0 0 " + QByteArray::number(height) + " 0 0\"/>",
                 "<ofd:MultiMedias><ofd:MultiMedia ID=\"20\" Type=\"Image\" Format=\"JPEG\">"
                 "<ofd:MediaFile>scan.jpg</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>",
                 box);
    files["Doc_0/Res/scan.jpg"] = picture;
    return zipArchive(files, {QStringLiteral("Doc_0/Pages/Page_0/Content.xml")});
}

// A one-page OFD document drawing a 20 mm square per layer, each at its own place (mm): a
// background template's body layer at (10, 60), then the page's background layer at (10, 10),
// an untyped layer at (50, 10), a body layer at (90, 10) and a foreground layer at (130, 10).
inline QMap<QString, QByteArray> layeredOfdFiles()
{
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    QMap<QString, QByteArray> files = ofdFiles(QByteArray());
    QByteArray& document = files["Doc_0/Document.xml"];
    document.replace("<ofd:MaxUnitID>", "<ofd:TemplatePage ID=\"50\" BaseLoc=\"Tpls/Tpl_0/Content.xml\"/><ofd:MaxUnitID>");
    files["Doc_0/Tpls/Tpl_0/Content.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Page " + ns +
                                            "><ofd:Content><ofd:Layer ID=\"51\" Type=\"Body\">" + squareAt(10, 60) +
                                            "</ofd:Layer></ofd:Content></ofd:Page>";
    files["Doc_0/Pages/Page_0/Content.xml"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Page " + ns +
        "><ofd:Template TemplateID=\"50\" ZOrder=\"Background\"/><ofd:Content>"
        "<ofd:Layer ID=\"3\" Type=\"Foreground\">" + squareAt(130, 10) + "</ofd:Layer>"
        "<ofd:Layer ID=\"4\">" + squareAt(50, 10) + "</ofd:Layer>"
        "<ofd:Layer ID=\"5\" Type=\"Background\">" + squareAt(10, 10) + "</ofd:Layer>"
        "<ofd:Layer ID=\"6\" Type=\"Body\">" + squareAt(90, 10) + "</ofd:Layer>"
        "</ofd:Content></ofd:Page>";
    return files;
}

// A black filled square of 20 mm at (x, y) mm.
inline QByteArray squareAt(int x, int y)
{
    return "<ofd:PathObject ID=\"9\" Boundary=\"" + QByteArray::number(x) + " " + QByteArray::number(y) +
           " 20 20\" Fill=\"true\" Stroke=\"false\"><ofd:FillColor Value=\"0 0 0\"/>"
           "<ofd:AbbreviatedData>M 0 0 L 20 0 L 20 20 L 0 20 C</ofd:AbbreviatedData></ofd:PathObject>";
}

// Renders a page into an RGB32 image of the given width (height from the page size).
inline QImage renderPage(nsKestrum::IPDFFactory* factory, nsKestrum::IPDFDocPage* page, int width, int flags = 7,
                         nsKestrum::IPDFRenderPause* pause = nullptr, int format = 32, uint32_t fill = 0xFFFFFFFF)
{
    using namespace nsKestrum;
    const PdfSizeF size = page->GetSize();
    if (size.width <= 0 || size.height <= 0)
        return QImage();
    const int height = qMax(1, qRound(width * size.height / size.width));
    PdfAutoPtr<IPDFRenderer> renderer(factory->GetRenderer());
    PdfAutoPtr<IPDFBitmap> bitmap(renderer->CreateBitmap(format, unsigned(width), unsigned(height), 0));
    if (!bitmap)
        return QImage();
    bitmap->Fill(fill);
    PdfAutoPtr<IPDFDevice> device(renderer->CreateDevice(bitmap.get()));
    const PdfMatrix m = page->GetRenderMatrix(0, 0, 0, float(width), float(height));
    renderer->RenderPage(page, flags, 0, device.get(), m, pause);
    const QImage::Format qformat = format == 8 ? QImage::Format_Grayscale8
                                 : format == 544 ? QImage::Format_ARGB32
                                                 : QImage::Format_RGB32;
    return QImage(bitmap->GetBuffer(), width, height, bitmap->GetPitch(), qformat).copy();
}

// A 16-pixel square of one colour in an image format ("PNG", "JPG").
inline QByteArray pictureBytes(Qt::GlobalColor color, const char* format = "PNG")
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(color);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return buffer.data();
}

// Pixels that are not white.
inline int inkPixels(const QImage& image, const QRect& area = QRect())
{
    const QRect r = area.isNull() ? image.rect() : area.intersected(image.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) < 248 || qGreen(p) < 248 || qBlue(p) < 248)
                ++n;
        }
    }
    return n;
}

} // namespace enginetest

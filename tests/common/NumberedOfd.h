// OFD documents of many pages made entry by entry, for tests and benchmarks of long documents:
// each A4 page shows a picture of its own over its upper half and its number as text.
#pragma once

#include "ZipBytes.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QString>

#include <functional>

namespace numberedofd {

// The same JPEG picture in bytes of its own: a comment segment naming the page follows its start
// marker, so that no writer can take two pages' pictures for one.
inline QByteArray pictureOfPage(const QByteArray& jpeg, int page)
{
    const QByteArray text = "page " + QByteArray::number(page);
    QByteArray segment("\xFF\xFE", 2);
    const int length = text.size() + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(text);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// The text page i (0-based) shows: its number among words, so that no page's text is part of
// another's.
inline QString pageText(int i)
{
    return QStringLiteral("Page %1 ends").arg(i + 1);
}

// Calls add(name, bytes) for every entry of a package of count pages, page i showing the JPEG
// picture(i) and pageText(i).
inline void entries(int count, const std::function<QByteArray(int)>& picture,
                    const std::function<void(const QString&, const QByteArray&)>& add)
{
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const auto id = [](int i, int k) { return QByteArray::number(10 + 5 * i + k); };
    add(QStringLiteral("OFD.xml"),
        head + "<ofd:OFD " + ns + " Version=\"1.0\" DocType=\"OFD\"><ofd:DocBody><ofd:DocInfo><ofd:DocID>0123</ofd:DocID>"
            "<ofd:Title>Numbered</ofd:Title></ofd:DocInfo><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>");
    QByteArray pages, media;
    for (int i = 0; i < count; ++i) {
        pages += "<ofd:Page ID=\"" + id(i, 0) + "\" BaseLoc=\"Pages/Page_" + QByteArray::number(i) + "/Content.xml\"/>";
        media += "<ofd:MultiMedia ID=\"" + id(i, 3) + "\" Type=\"Image\" Format=\"JPEG\"><ofd:MediaFile>page_"
            + QByteArray::number(i) + ".jpg</ofd:MediaFile></ofd:MultiMedia>";
    }
    add(QStringLiteral("Doc_0/Document.xml"),
        head + "<ofd:Document " + ns + "><ofd:CommonData><ofd:MaxUnitID>" + id(count, 0) + "</ofd:MaxUnitID>"
            "<ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox></ofd:PageArea>"
            "<ofd:PublicRes>PublicRes.xml</ofd:PublicRes><ofd:DocumentRes>DocumentRes.xml</ofd:DocumentRes>"
            "</ofd:CommonData><ofd:Pages>" + pages + "</ofd:Pages></ofd:Document>");
    add(QStringLiteral("Doc_0/PublicRes.xml"),
        head + "<ofd:Res " + ns + " BaseLoc=\"Res\"><ofd:Fonts><ofd:Font ID=\"2\" FontName=\"宋体\" FamilyName=\"宋体\"/>"
            "</ofd:Fonts></ofd:Res>");
    add(QStringLiteral("Doc_0/DocumentRes.xml"),
        head + "<ofd:Res " + ns + " BaseLoc=\"Res\"><ofd:MultiMedias>" + media + "</ofd:MultiMedias></ofd:Res>");
    for (int i = 0; i < count; ++i) {
        add(QStringLiteral("Doc_0/Pages/Page_%1/Content.xml").arg(i),
            head + "<ofd:Page " + ns + "><ofd:Content><ofd:Layer ID=\"" + id(i, 4) + "\">"
                "<ofd:ImageObject ID=\"" + id(i, 1) + "\" Boundary=\"10 10 190 130\" CTM=\"190 0 0 130 0 0\" ResourceID=\""
                + id(i, 3) + "\"/><ofd:TextObject ID=\"" + id(i, 2) + "\" Boundary=\"10 200 190 20\" Font=\"2\" Size=\"10\">"
                "<ofd:FillColor Value=\"0 0 0\"/><ofd:TextCode X=\"0\" Y=\"10\">" + pageText(i).toUtf8()
                + "</ofd:TextCode></ofd:TextObject></ofd:Layer></ofd:Content></ofd:Page>");
        add(QStringLiteral("Doc_0/Res/page_%1.jpg").arg(i), picture(i));
    }
}

// A picture of noise, which compresses little.
inline QImage noiseImage(int width, int height, quint32 seed = 7)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = seed | 0xFF000000u;
        }
    }
    return image;
}

// A square JPEG of noise.
inline QByteArray noiseJpeg(int side)
{
    const QImage image = noiseImage(side, side);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

// The package of count pages in memory, each page's picture the JPEG in bytes of its own.
inline QByteArray package(int count, const QByteArray& jpeg)
{
    QMap<QString, QByteArray> files;
    entries(
        count, [&](int i) { return pictureOfPage(jpeg, i); },
        [&](const QString& name, const QByteArray& bytes) { files[name] = bytes; });
    return enginetest::zipArchive(files);
}

} // namespace numberedofd

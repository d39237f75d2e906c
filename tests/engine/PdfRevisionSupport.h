// Revisions appended to PDF files as another program would write them, and signature values made
// over them by a key of the test's own.
#pragma once

#include "EngineTestSupport.h"
#include "TestSeals.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QString>

namespace pdfrevisions {

inline nsKestrum::PdfAutoPtr<nsKestrum::IPDFByteString> bytes(const QByteArray& b)
{
    return nsKestrum::PdfAutoPtr<nsKestrum::IPDFByteString>(new enginetest::ByteText(b));
}

// The document as saving writes it; empty when the save fails.
inline QByteArray saved(nsKestrum::IPDFDocument* doc)
{
    auto* out = new enginetest::MemoryStream(QByteArray());
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFStream> stream(out);
    return doc->Save(stream.get(), nullptr) ? out->data() : QByteArray();
}

// The body of the last definition of object num in the file.
inline QByteArray lastObject(const QByteArray& pdf, int num)
{
    const QString text = QString::fromLatin1(pdf.constData(), pdf.size());
    QRegularExpressionMatchIterator found =
        QRegularExpression(QStringLiteral("(?:^|\\n)%1 0 obj\\s*(.*?)\\s*endobj").arg(num),
                           QRegularExpression::DotMatchesEverythingOption)
            .globalMatch(text);
    QString body;
    while (found.hasNext())
        body = found.next().captured(1);
    return body.toLatin1();
}

// The object number of the seal stamp of signature id; 0 when there is none.
inline int stampObject(const QByteArray& pdf, int id)
{
    const QRegularExpressionMatch found =
        QRegularExpression(
            QStringLiteral("\\n(\\d+) 0 obj\\s*<<[^\\n]*/Subtype\\s*/Stamp[^\\n]*/SignId\\s*\\(%1\\)").arg(id))
            .match(QString::fromLatin1(pdf.constData(), pdf.size()));
    return found.hasMatch() ? found.captured(1).toInt() : 0;
}

// The /Size of the file's last trailer: the first object number free for a new revision.
inline int nextObject(const QByteArray& pdf)
{
    QRegularExpressionMatchIterator sizes =
        QRegularExpression("/Size\\s*(\\d+)").globalMatch(QString::fromLatin1(pdf.constData(), pdf.size()));
    int size = 0;
    while (sizes.hasNext())
        size = sizes.next().captured(1).toInt();
    return size;
}

// The file with one more revision holding the objects (number, body), appended as another
// program would update it.
inline QByteArray withRevision(const QByteArray& pdf, const QList<QPair<int, QByteArray>>& objects)
{
    const QString text = QString::fromLatin1(pdf.constData(), pdf.size());
    QRegularExpressionMatchIterator starts = QRegularExpression("startxref\\s+(\\d+)").globalMatch(text);
    QByteArray prev;
    while (starts.hasNext())
        prev = starts.next().captured(1).toLatin1();
    int size = nextObject(pdf);
    for (const auto& object : objects)
        size = qMax(size, object.first + 1);
    QByteArray out = pdf.endsWith('\n') ? pdf : pdf + '\n';
    QByteArray table = "xref\n";
    for (const auto& object : objects) {
        table += QByteArray::number(object.first) + " 1\n" + QByteArray::number(out.size()).rightJustified(10, '0') +
            " 00000 n \n";
        out += QByteArray::number(object.first) + " 0 obj\n" + object.second + "\nendobj\n";
    }
    const int xref = out.size();
    return out + table + "trailer\n<< /Size " + QByteArray::number(size) + " /Root 1 0 R /Prev " + prev +
        " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
}

// A signature value to be made by withSignedRevision: its byte ranges and room for its CMS.
inline QByteArray signatureSlots(int room = 6000)
{
    return "/ByteRange [0 0000000000 0000000000 0000000000] /Contents <" + QByteArray(2 * room, '0') + ">";
}

// The file with one more revision holding the objects, one of which holds signatureSlots(): the
// value made by signer over the byte ranges as signers write them (from the first byte to the
// end of the revision, leaving out the hex string of /Contents). Empty when signing fails.
inline QByteArray withSignedRevision(const QByteArray& pdf, const QList<QPair<int, QByteArray>>& objects,
                                     const testseals::Identity& signer, const QString& work)
{
    QByteArray out = withRevision(pdf, objects);
    const QByteArray slot = "/ByteRange [0 0000000000 0000000000 0000000000]";
    const int ranges = out.indexOf(slot, pdf.size());
    if (ranges < 0)
        return QByteArray();
    const int hole = out.indexOf('<', out.indexOf("/Contents", ranges));
    const int holeEnd = out.indexOf('>', hole) + 1;
    auto number = [](int n) { return QByteArray::number(n).rightJustified(10, '0'); };
    out.replace(ranges, slot.size(),
                "/ByteRange [0 " + number(hole) + " " + number(holeEnd) + " " + number(out.size() - holeEnd) + "]");
    QByteArray cms;
    if (!testseals::signedData(out.left(hole) + out.mid(holeEnd), signer, work, true, &cms).isEmpty())
        return QByteArray();
    const QByteArray hex = cms.toHex();
    const int room = holeEnd - hole - 2;
    if (hex.size() > room)
        return QByteArray();
    out.replace(hole + 1, room, hex + QByteArray(room - hex.size(), '0'));
    return out;
}

// The body with refs added at the end of its array under key (made when there is none).
inline QByteArray withListed(QByteArray body, const QByteArray& key, const QByteArray& refs)
{
    const QRegularExpression array(QRegularExpression::escape(QString::fromLatin1(key)) + "\\s*\\[([^\\]]*)\\]");
    const QRegularExpressionMatch found = array.match(QString::fromLatin1(body));
    if (found.hasMatch())
        return body.replace(found.capturedStart(), found.capturedLength(),
                            key + " [" + found.captured(1).toLatin1() + " " + refs + "]");
    return body.left(body.lastIndexOf(">>")) + " " + key + " [" + refs + "] >>";
}

} // namespace pdfrevisions

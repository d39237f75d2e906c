// Revisions appended to PDF files as another program would write them, and signature values made
// over them by a key of the test's own.
#pragma once

#include "EngineTestSupport.h"
#include "TestSeals.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QMap>
#include <QPair>
#include <QRegularExpression>
#include <QString>

#include <functional>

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

// The offset the file's last startxref names, as written.
inline QByteArray lastStartxref(const QByteArray& pdf)
{
    const QString text = QString::fromLatin1(pdf.constData(), pdf.size());
    QRegularExpressionMatchIterator starts = QRegularExpression("startxref\\s+(\\d+)").globalMatch(text);
    QByteArray prev;
    while (starts.hasNext())
        prev = starts.next().captured(1).toLatin1();
    return prev;
}

// The file with one more revision holding the objects (number, body), appended as another
// program would update it; before goes ahead of the objects, startxref names the table shifted by
// xrefShift bytes, and the trailer holds trailerEntries too.
inline QByteArray withRevision(const QByteArray& pdf, const QList<QPair<int, QByteArray>>& objects,
                               const QByteArray& before = QByteArray(), int xrefShift = 0,
                               const QByteArray& trailerEntries = QByteArray())
{
    const QByteArray prev = lastStartxref(pdf);
    int size = nextObject(pdf);
    for (const auto& object : objects)
        size = qMax(size, object.first + 1);
    QByteArray out = (pdf.endsWith('\n') ? pdf : pdf + '\n') + before;
    QByteArray table = "xref\n";
    for (const auto& object : objects) {
        table += QByteArray::number(object.first) + " 1\n" + QByteArray::number(out.size()).rightJustified(10, '0') +
            " 00000 n \n";
        out += QByteArray::number(object.first) + " 0 obj\n" + object.second + "\nendobj\n";
    }
    const int xref = out.size();
    return out + table + "trailer\n<< /Size " + QByteArray::number(size) + " /Root 1 0 R /Prev " + prev + " " +
        trailerEntries + " >>\nstartxref\n" + QByteArray::number(xref + xrefShift) + "\n%%EOF\n";
}

// The same revision as a reader that follows the cross-references cannot read it: an object whose
// literal string is never closed goes first, and startxref misses the table by 7 bytes. A reader
// that rebuilds the file from its objects stops at the string or reads past it.
inline QByteArray withUnreadRevision(const QByteArray& pdf, const QList<QPair<int, QByteArray>>& objects)
{
    const QByteArray unclosed = QByteArray::number(nextObject(pdf) + 60) + " 0 obj\n(never closed\nendobj\n";
    return withRevision(pdf, objects, unclosed, 7);
}

// The file with one more revision whose cross-references are a stream: the plain objects on their
// own, the streamed ones (number, body) listed in one object stream in their order, a number
// perhaps twice; the entry of a streamed number names its listing at index (its first unless
// given).
inline QByteArray withStreamedRevision(const QByteArray& pdf, const QList<QPair<int, QByteArray>>& plain,
                                       const QList<QPair<int, QByteArray>>& streamed,
                                       const QMap<int, int>& index = QMap<int, int>())
{
    const QByteArray prev = lastStartxref(pdf);
    int size = nextObject(pdf);
    for (const auto& object : plain + streamed)
        size = qMax(size, object.first + 1);
    const int objStm = size, xrefStm = size + 1;
    size += 2;
    QByteArray out = pdf.endsWith('\n') ? pdf : pdf + '\n';
    QMap<int, QPair<int, int>> entries; // number → (type, offset or stream), index
    for (const auto& object : plain) {
        entries[object.first] = qMakePair(1, out.size());
        out += QByteArray::number(object.first) + " 0 obj\n" + object.second + "\nendobj\n";
    }
    QByteArray header, bodies;
    QMap<int, int> streamedAt;
    for (int i = 0; i < streamed.size(); ++i) {
        header += QByteArray::number(streamed[i].first) + " " + QByteArray::number(bodies.size()) + " ";
        bodies += streamed[i].second + "\n";
        if (!streamedAt.contains(streamed[i].first))
            streamedAt[streamed[i].first] = i;
    }
    header += "\n";
    entries[objStm] = qMakePair(1, out.size());
    out += QByteArray::number(objStm) + " 0 obj\n<< /Type /ObjStm /N " + QByteArray::number(streamed.size()) +
        " /First " + QByteArray::number(header.size()) + " /Length " + QByteArray::number(header.size() + bodies.size()) +
        " >>\nstream\n" + header + bodies + "\nendstream\nendobj\n";
    entries[xrefStm] = qMakePair(1, out.size());
    QByteArray rows, ranges;
    auto put = [&](int value, int width) {
        for (int b = width - 1; b >= 0; --b)
            rows += char((value >> (8 * b)) & 0xFF);
    };
    for (auto at = streamedAt.begin(); at != streamedAt.end(); ++at)
        entries[at.key()] = qMakePair(2, -1);
    for (auto at = entries.begin(); at != entries.end(); ++at) {
        ranges += QByteArray::number(at.key()) + " 1 ";
        put(at.value().first, 1);
        put(at.value().first == 2 ? objStm : at.value().second, 4);
        put(at.value().first == 2 ? index.value(at.key(), streamedAt.value(at.key())) : 0, 2);
    }
    const int xref = out.size();
    return out + QByteArray::number(xrefStm) + " 0 obj\n<< /Type /XRef /Size " + QByteArray::number(size) +
        " /W [1 4 2] /Index [" + ranges.trimmed() + "] /Root 1 0 R /Prev " + prev + " /Length " +
        QByteArray::number(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" +
        QByteArray::number(xref) + "\n%%EOF\n";
}

// A signature value to be made by withSignedRevision: its byte ranges and room for its CMS. The
// revision holds one such slot of byte ranges and one string after /Contents for the value.
inline QByteArray signatureSlots(int room = 6000)
{
    return "/ByteRange [0 0000000000 0000000000 0000000000] /Contents <" + QByteArray(2 * room, '0') + ">";
}

// Where a signature's byte ranges run: as signers write them (from the first byte to the end of
// the revision), from the start of the revision instead, or ending at its cross-reference table,
// before the revision's %%EOF.
enum class Ranges { Whole, FromRevision, BeforeEof };

// The file with one more revision holding the objects, one of which holds signatureSlots(): the
// value made by signer over the byte ranges (leaving out the hex string of /Contents), as the
// signer writes it or as encode writes it again; the trailer holds trailerEntries too. Empty when
// signing fails.
inline QByteArray withSignedRevision(const QByteArray& pdf, const QList<QPair<int, QByteArray>>& objects,
                                     const testseals::Identity& signer, const QString& work,
                                     Ranges shape = Ranges::Whole,
                                     const std::function<QByteArray(const QByteArray&)>& encode = {},
                                     const QByteArray& trailerEntries = QByteArray())
{
    QByteArray out = withRevision(pdf, objects, QByteArray(), 0, trailerEntries);
    const QByteArray slot = "[0 0000000000 0000000000 0000000000]";
    const int ranges = out.indexOf(slot, pdf.size());
    const QRegularExpressionMatch contents =
        QRegularExpression("/Contents\\s*<").match(QString::fromLatin1(out.constData(), out.size()), pdf.size());
    if (ranges < 0 || !contents.hasMatch())
        return QByteArray();
    const int hole = contents.capturedEnd() - 1;
    const int holeEnd = out.indexOf('>', hole) + 1;
    const int start = shape == Ranges::FromRevision ? pdf.size() : 0;
    const int end = shape == Ranges::BeforeEof ? out.lastIndexOf("xref\n") : out.size();
    // Signers' own numbers fill the slot; others are written short, the rest of the slot blank.
    auto number = [&](int n) {
        return shape == Ranges::Whole ? QByteArray::number(n).rightJustified(10, '0') : QByteArray::number(n);
    };
    const QByteArray written = "[" + QByteArray::number(start) + " " + number(hole - start) + " " + number(holeEnd) +
        " " + number(end - holeEnd) + "]";
    if (written.size() > slot.size())
        return QByteArray();
    out.replace(ranges, slot.size(), written + QByteArray(slot.size() - written.size(), ' '));
    QByteArray cms;
    const QByteArray content = out.mid(start, hole - start) + out.mid(holeEnd, end - holeEnd);
    if (!(signer.cms.isEmpty() ? testseals::signedData(content, signer, work, true, &cms)
                               : testseals::cmsSigned(content, signer, work, &cms))
             .isEmpty())
        return QByteArray();
    if (encode)
        cms = encode(cms);
    const QByteArray hex = cms.toHex();
    const int room = holeEnd - hole - 2;
    if (hex.size() > room)
        return QByteArray();
    out.replace(hole + 1, room, hex + QByteArray(room - hex.size(), '0'));
    return out;
}

// The body with refs added at the end (or first) of its array under key (made when there is none).
inline QByteArray withListed(QByteArray body, const QByteArray& key, const QByteArray& refs, bool first = false)
{
    const QRegularExpression array(QRegularExpression::escape(QString::fromLatin1(key)) + "\\s*\\[([^\\]]*)\\]");
    const QRegularExpressionMatch found = array.match(QString::fromLatin1(body));
    if (found.hasMatch())
        return body.replace(found.capturedStart(), found.capturedLength(),
                            key + " [" +
                                (first ? refs + " " + found.captured(1).toLatin1()
                                       : found.captured(1).toLatin1() + " " + refs) +
                                "]");
    return body.left(body.lastIndexOf(">>")) + " " + key + " [" + refs + "] >>";
}

} // namespace pdfrevisions

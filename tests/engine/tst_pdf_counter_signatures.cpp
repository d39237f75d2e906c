// Counter-signatures after a seal made here, as common signing libraries write them: the form's
// default appearance and resources, the document information, the catalog written again, the page
// written again with what it inherits, and values in RSA and ECDSA made by `openssl cms` (some
// naming other algorithms than they were made with). Each either keeps the seal (and the oracle of
// other readers holds: what poppler draws differs only by later signatures openssl verifies) or is
// refused; signers' names read as they are written, only what could fake the report by its code.
#include "PdfLaterRevisionTest.h"

using namespace laterrevisions;

namespace {

// What a page may take from its page tree.
const QByteArray kPageBox = "/MediaBox [0 0 612 792]";
// The /F1 reference points at object 3, which is the Helvetica font in the documents ready()
// builds, so these entries only work over a file with that numbering. ready() puts them into the
// page tree or onto the page, and build() copies the same bytes onto the page later.
const QByteArray kPageResources = "/Resources << /Font << /F1 3 0 R >> >>";
// The crop box equals kPageBox, so a page that takes these entries differs from a plain one by its
// quarter turn alone.
const QByteArray kTurned = "/Rotate 90 /CropBox [0 0 612 792]";

// /Length counts the content's own last line break, because "endstream" follows the content
// directly. Content therefore has to end in a newline: "q Q\n" is written with /Length 4 and
// endstream starts on a new line.
QByteArray stream(const QByteArray& dict, const QByteArray& content)
{
    return "<< " + dict + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream";
}

// The dictionary's entries with what follows them, the dictionary closed again.
QByteArray appended(const QByteArray& body, const QByteArray& entries)
{
    // The last ">>" is taken as the end of the outermost dictionary, so the entries land at top
    // level however deep the body nests, and whatever followed it is dropped. Keys already present
    // are not looked for; a caller that changes a value runs replaced() first.
    return body.left(body.lastIndexOf(">>")) + " " + entries + " >>";
}

// The form's entries with what follows them, in the catalog's body that holds the form or in the
// form's own.
QByteArray intoForm(QByteArray body, const QByteArray& entries)
{
    // Finding /AcroForm means the body is a catalog with the form written inside it. "<< /AcroForm
    // << /Fields [] >> >>" then gets its entries right after the inner "<<", not at the end, where
    // they would become entries of the catalog.
    const int form = body.indexOf("/AcroForm");
    const int open = form < 0 ? -1 : body.indexOf("<<", form);
    // The two skipped characters are the "<<" itself. With no /AcroForm in the body, open is -1
    // and the body counts as the form's own, which takes the entries at its end.
    return open < 0 ? appended(body, entries) : body.insert(open + 2, " " + entries + " ");
}

// The body with the first match of the pattern replaced; empty without one.
QByteArray replaced(QByteArray body, const char* pattern, const QByteArray& with)
{
    // Latin-1 turns each byte into exactly one QChar, so the match's offsets are byte offsets that
    // fit the QByteArray. Decoding as UTF-8 would shift them after the first byte beyond ASCII.
    // The dot matches line breaks because a dictionary may run over several lines.
    const QRegularExpressionMatch found =
        QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption).match(QString::fromLatin1(body));
    // Without a match the result is empty, not the body as it was, so an edit that found nothing
    // cannot pass for one that was made.
    return found.hasMatch() ? body.replace(found.capturedStart(), found.capturedLength(), with) : QByteArray();
}

using Edit = std::function<QByteArray(const QByteArray&)>;

Edit replacing(const char* pattern, const QByteArray& with)
{
    // The replacement is captured by value and outlives the call, but of the pattern only the
    // pointer is copied: it has to stay valid as long as the Edit does, as string literals do.
    return [=](const QByteArray& body) { return replaced(body, pattern, with); };
}

// Not the same as an empty Edit: for the form, counterSigned() takes an empty one as a request for
// its default /DA, /DR and /SigFlags, while this one leaves the body alone.
const Edit kUnchanged = [](const QByteArray& body) { return body; };

// The element at `at` with every constructed element on the paths (child indexes from it) in
// BER, as streaming signers write them: indefinite lengths ended by end-of-contents, and below the
// end of each path `depth` levels more.
QByteArray withIndefiniteLengthsAlong(const QByteArray& der, int at, const QList<QList<int>>& paths, int depth)
{
    // A path used up means this element is the end of one, and its whole subtree goes to derbytes.
    // The test comes first because the loop below calls first() on each path, which needs a
    // non-empty list.
    if (paths.contains(QList<int>()))
        return derbytes::withIndefiniteLengths(der, at, depth);
    // No path leads through this element, so its bytes are copied with the definite lengths they
    // had.
    if (paths.isEmpty())
        return derbytes::whole(der, at);
    // One byte is taken as the whole tag, which holds for tag numbers up to 30; the SEQUENCE, SET
    // and context tags on the paths here are of that kind.
    QByteArray out(1, der[at]);
    // 0x80 as the length byte announces the indefinite form, which the two zero bytes added after
    // the children end.
    out += char(0x80);
    const QList<int> children = derbytes::children(der, at);
    for (int i = 0; i < children.size(); ++i) {
        // Each child gets the paths that start with its index, less that index. With {1,0,4,0,3}
        // and {1,0,4,0,1}, child 0 of the root gets none and is copied, child 1 gets {0,4,0,3} and
        // {0,4,0,1}, and the two part only at the signer info.
        QList<QList<int>> below;
        for (const QList<int>& path : paths)
            if (path.first() == i)
                below << path.mid(1);
        out += withIndefiniteLengthsAlong(der, children[i], below, depth);
    }
    return out + QByteArray(2, '\0');
}

// The element at `at` with its descendant at the path (child indexes from it) replaced by with,
// the lengths above it written again.
QByteArray replacedAlong(const QByteArray& der, int at, const QList<int>& path, const QByteArray& with)
{
    // The end of the path: the replacement is taken as a complete element with its own tag and
    // length, and the old element is dropped whole.
    if (path.isEmpty())
        return with;
    // Only the child on the path is built again, its siblings are copied byte for byte. An index
    // past the last child matches none of them, and the content then stays as it was.
    const QList<int> children = derbytes::children(der, at);
    QByteArray content;
    for (int i = 0; i < children.size(); ++i)
        content += i == path.first() ? replacedAlong(der, children[i], path.mid(1), with)
                                     : derbytes::whole(der, children[i]);
    // The length is computed anew at every level on the way back up, so a replacement shorter or
    // longer than the old element still leaves the outer elements well formed.
    return derbytes::tlv(quint8(der[at]), content);
}

// A value whose signer info names another algorithm at the path below its signature algorithm
// (empty: the algorithm itself).
Edit naming(const QList<int>& below, const char* oidHex)
{
    // The path counts on the certificates being in the SignedData, which makes signerInfos its
    // child 4, and on signed attributes being in the signer info, which makes the signature
    // algorithm child 4 there. The new identifier holds an OID and no parameters. The signature
    // value is not made again, so it stays one of the algorithm really used.
    return [=](const QByteArray& cms) {
        // ContentInfo [0] SignedData signerInfos SignerInfo signatureAlgorithm
        return replacedAlong(cms, 0, QList<int>{1, 0, 4, 0, 4} + below, derbytes::seq({derbytes::objectId(oidHex)}));
    };
}

} // namespace

// The text of a row, its kind, drives the counter-signature test: baseOf() picks the sealed
// document from it, build() writes the later revision over that document, and judge() compares the
// two. ready() has to succeed before either is called, as both read the members it fills.
class TestPdfCounterSignatures : public LaterRevisionTest {
    Q_OBJECT

    testseals::Identity m_rsa, m_pss, m_rsa512, m_sha1, m_ecdsa, m_ecdsa384, m_dsa;
    // Sealed here: a form whose text fields readers draw from its /DA and /DR; a document with
    // page labels; a form whose default fonts are the page's own; a form that is also a note the
    // page shows, drawn from its /DA; pages taking their box and resources, or their rotation and
    // crop box, from the page tree.
    QByteArray m_form, m_labelled, m_shadow, m_twofaced, m_inheriting, m_turned;

    bool ready()
    {
        // m_turned is the last document made, so once it has content the keys and the seals before
        // it have been made too, and later rows reuse them.
        if (!m_turned.isEmpty())
            return true;
        if (!sealReady())
            return false;
        const QStringList rsaKey{"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"};
        m_rsa = testseals::makeForeignIdentity(m_work, "rsa", rsaKey, {"-md", "sha256"});
        // Three more signers on one key and certificate: only their cms options differ, which
        // spares three key generations. The copies carry m_rsa's error as well, so the check below
        // needs to look at m_rsa alone.
        m_pss = m_rsa512 = m_sha1 = m_rsa;
        m_pss.cms = QStringList{"-md", "sha256", "-keyopt", "rsa_padding_mode:pss"};
        m_rsa512.cms = QStringList{"-md", "sha512"};
        m_sha1.cms = QStringList{"-md", "sha1"};
        // The curve and the digest in the two calls below go together in strength, P-256 with
        // SHA-256 and P-384 with SHA-384. The row that names SHA-384 over m_ecdsa breaks that
        // pairing in the signer info only.
        const auto ecKey = [](const char* curve) {
            return QStringList{"-algorithm", "EC", "-pkeyopt", QStringLiteral("ec_paramgen_curve:%1").arg(curve)};
        };
        m_ecdsa = testseals::makeForeignIdentity(m_work, "ecdsa", ecKey("P-256"), {"-md", "sha256"});
        m_ecdsa384 = testseals::makeForeignIdentity(m_work, "ecdsa384", ecKey("P-384"), {"-md", "sha384"});
        const QString dsaParameters = m_work + "/dsa-parameters.pem";
        // DSA keys are generated from a parameter file, so that file has to exist before
        // makeForeignIdentity() is given its path.
        const QString made = testseals::openssl(
            {"genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt", "dsa_paramgen_bits:1024", "-out", dsaParameters});
        m_dsa = testseals::makeForeignIdentity(m_work, "dsa", {"-paramfile", dsaParameters}, {"-md", "sha256"});
        // The first error in this order is the one reported. The parameter step stands before the
        // DSA identity because the identity cannot be made without it, so the log shows the cause
        // and not what followed from it.
        for (const QString& error : {m_rsa.error, m_ecdsa.error, m_ecdsa384.error, made, m_dsa.error})
            if (!error.isEmpty()) {
                qWarning() << error;
                return false;
            }

        const QByteArray plain = pdfWithLines({"signed page"});
        // The one-page document numbers its objects 1 catalog, 2 page tree, 3 font, 4 page and 5
        // content, and the edits in build() rely on that. New objects start at the first free
        // number.
        const int n = nextObject(plain);
        const int form = n, amount = n + 1, note = n + 2, payee = n + 3;
        const QByteArray widget = "/Type /Annot /Subtype /Widget /F 4 /P 4 0 R /FT /Tx";
        // None of the three widgets has an /AP, so what a reader draws for them follows from the
        // form's entries, and a later change of those changes the page. The first half of /ID is
        // the one counterSigned() writes by default; it is set here so that a row can change it
        // and nothing else about the id.
        m_form = signHere(
            withRevision(
                plain,
                {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm " + ref(form) + " >>"},
                 {form, "<< /Fields [" + ref(amount) + " " + ref(note) + " " + ref(payee) +
                            "] /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> /NeedAppearances true >>"},
                 // Its own /DA; none, taking the form's; naming a font the form's resources lack.
                 {amount,
                  "<< " + widget + " /T (amount) /V (AMOUNT 100) /DA (/Helv 24 Tf 0 g) /Rect [60 600 400 660] >>"},
                 {note, "<< " + widget + " /T (note) /V (NOTE) /Rect [60 520 400 580] >>"},
                 {payee, "<< " + widget + " /T (payee) /V (PAYEE) /DA (/Cour 24 Tf 0 g) /Rect [60 440 400 500] >>"},
                 {4, withListed(lastObject(plain, 4), "/Annots", ref(amount) + " " + ref(note) + " " + ref(payee))}},
                QByteArray(), 0, "/ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]"),
            300);

        // Two pages, so that both label ranges apply: page one is labelled "i" and page two "A-1".
        // The labels stand directly in the catalog, which lets a later revision move them into
        // objects of their own without changing what they say.
        const QByteArray twoPages = pdfWithLines({"page one", "page two"});
        m_labelled = signHere(
            withRevision(twoPages, {{1, "<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 << /S /r >> 1 << /S /D "
                                        "/P (A-) >>] >> >>"}}),
            100);

        // One font dictionary serves as the page's /Font and as the form's /DR /Font. The content
        // names /F9, which it lacks, so whoever adds /F9 for the form also gives the page's second
        // line a font.
        const int fonts = n, content = n + 1;
        const QByteArray lines =
            "BT /F1 24 Tf 72 700 Td (signed page) Tj ET BT /F9 24 Tf 72 600 Td (AMOUNT 100) Tj ET\n";
        m_shadow = signHere(
            withRevision(plain, {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /DR << /Font " +
                                         ref(fonts) + " >> >> >>"},
                                 {fonts, "<< /F1 3 0 R >>"},
                                 {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + ref(content) +
                                         " /Resources << /Font " + ref(fonts) + " >> >>"},
                                 {content, stream(QByteArray(), lines)}}),
            100);
        // The same object is the catalog's /AcroForm and an entry of the page's /Annots. It has no
        // /AP, which leaves its /DA to decide how the note looks.
        m_twofaced = signHere(
            withRevision(plain, {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm " + ref(form) + " >>"},
                                 {form, "<< /Fields [] /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> "
                                        "/Type /Annot /Subtype /FreeText /Rect [60 560 400 640] /F 4 "
                                        "/Contents (NOTE 100) >>"},
                                 {4, withListed(lastObject(plain, 4), "/Annots", ref(form))}}),
            100);
        // The page (object 4) as FPDF2 and PyMuPDF write it, its tree holding what it inherits.
        const auto inheriting = [](const QByteArray& tree, const QByteArray& page) {
            // The numbers in the references follow the order of the list: the page is the fourth
            // entry and hence 4 0 R, its content the fifth. Moving an entry breaks them, and the
            // object numbers build() uses as well.
            const QByteArray content = "BT /F1 24 Tf 72 700 Td (signed page) Tj ET\n";
            return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [4 0 R] /Count 1 " + tree + " >>",
                                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                   "<< /Type /Page /Parent 2 0 R /Contents 5 0 R " + page + " >>",
                                   stream(QByteArray(), content)});
        };
        // Box and resources stand in the tree alone here, and the page has neither. The next
        // document does the reverse, with only rotation and crop box in the tree, so each row can
        // copy exactly what its page lacks.
        m_inheriting = signHere(inheriting(kPageBox + " " + kPageResources, QByteArray()), 100);
        m_turned = signHere(inheriting(kTurned, kPageBox + " " + kPageResources), 100);
        return !m_form.isEmpty() && !m_labelled.isEmpty() && !m_shadow.isEmpty() && !m_twofaced.isEmpty() &&
            !m_inheriting.isEmpty() && !m_turned.isEmpty();
    }

    // The kind is matched by parts of its text, and the test hands judge() the document chosen
    // here while build() works on the same one. Rewording a row can therefore move it to another
    // base without an error.
    const QByteArray& baseOf(const QString& kind) const
    {
        if (kind.contains("over a form"))
            return m_form;
        if (kind.contains("page labels"))
            return m_labelled;
        if (kind.contains("page's content names"))
            return m_shadow;
        if (kind.contains("also a note"))
            return m_twofaced;
        if (kind.contains("inheriting its /MediaBox"))
            return m_inheriting;
        if (kind.contains("inheriting its /Rotate"))
            return m_turned;
        // Every other kind is written over the plain document sealed once.
        return m_once;
    }

    // A counter-signature as a common signing library writes it over base, in the signer's
    // algorithm: its field merged with its widget (visible, or with an empty rectangle), the form's
    // default appearance and resources, the signature flags, the catalog's version, document
    // information of its own and a new id; more objects and annotations with it, and the form's,
    // catalog's and page's bodies as the edits leave them.
    QByteArray counterSigned(const QByteArray& base, const testseals::Identity& signer, bool visible,
                             QList<QPair<int, QByteArray>> more = {}, const QByteArray& moreAnnots = QByteArray(),
                             Edit form = {}, Edit catalog = {}, Edit page = {},
                             const QByteArray& firstId = "00112233445566778899aabbccddeeff")
    {
        // Four numbers are reserved even when the signature is invisible and the last stays
        // unused. Objects a caller passes in more have to keep clear of them, which build() does
        // by starting ten further on.
        const int n = nextObject(base), helv = n, zadb = n + 1, info = n + 2, look = n + 3;
        // The number the new field will have, needed before it is written because the page's
        // /Annots has to list it.
        const int field = strangerFieldOf(base);
        more << qMakePair(helv, QByteArray("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"))
             << qMakePair(zadb, QByteArray("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"))
             << qMakePair(info, QByteArray("<< /Producer (a producer; modified using a signing library) /ModDate "
                                           "(D:20260101000000Z) >>"));
        QByteArray entries = "/Type /Annot /Subtype /Widget /F 132 /P 4 0 R /Rect ";
        if (visible) {
            // The rectangle and the appearance cover the same area, 300 + 200 = 500 across and 600
            // + 100 = 700 up. Change them together, or the appearance no longer fits the widget.
            entries += "[300 600 500 700] /AP << /N " + ref(look) + " >>";
            more << qMakePair(look, coverForm(QRectF(300, 600, 200, 100), "SIGNED"));
        } else {
            // An empty rectangle and no /AP: the widget is listed on the page but has nothing to
            // draw.
            entries += "[0 0 0 0]";
        }
        Signing signing{&signer};
        // This lambda and the next one capture locals by reference. That holds because
        // strangerField() uses them before this method returns; a Signing kept for longer would
        // need copies.
        signing.form = form ? form : [&](const QByteArray& body) {
            return intoForm(body, "/DA (/Helv 0 Tf 0 g ) /DR << /Font << /Helv " + ref(helv) + " /ZaDb " + ref(zadb) +
                                      " >> >> /SigFlags 3");
        };
        // The version is added once only. When the base is itself a result of this method, as for
        // the two signatures in a row, its catalog already has /Version and would otherwise carry
        // the key twice.
        signing.catalog = [&](const QByteArray& body) {
            const QByteArray edited = catalog ? catalog(body) : body;
            return edited.contains("/Version") ? edited : appended(edited, "/Version /1.7");
        };
        signing.page = page;
        // In a PDF the first half of /ID stays for the life of the file and the second changes
        // with each update, so by default only the second is new here. A caller passes another
        // firstId to break that rule on purpose.
        signing.trailer = "/Info " + ref(info) + " /ID [<" + firstId + "> <fedcba9876543210fedcba9876543210>]";
        // With no further annotations the list would end in a space, which trimmed() takes off.
        return strangerField(base, entries, {}, more, (ref(field) + " " + moreAnnots).trimmed(), 1, signing);
    }

    // The same over the form, its dictionary as the edit leaves it.
    QByteArray overTheForm(const testseals::Identity& signer, Edit form,
                           QList<QPair<int, QByteArray>> more = {},
                           const QByteArray& firstId = "00112233445566778899aabbccddeeff")
    {
        // A form edit given here replaces the default one, so no /DA, /DR or /SigFlags is added
        // besides what the edit writes. That way each row over the form tests one change to it.
        return counterSigned(m_form, signer, false, more, QByteArray(), form, {}, {}, firstId);
    }

    // The kind is compared with whole strings that the data table repeats, so the two have to be
    // changed together. Where nothing matches, the result is empty.
    QByteArray build(const QString& kind)
    {
        const QByteArray& base = baseOf(kind);
        const int n = nextObject(base) + 10; // past what counterSigned adds
        const int field = strangerFieldOf(base);
        const QByteArray courier = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
        if (kind == "counter-signature as iText writes it, invisible, in RSA with SHA-256")
            return counterSigned(base, m_rsa, false);
        if (kind == "counter-signature as iText writes it, visible, in ECDSA with SHA-256")
            return counterSigned(base, m_ecdsa, true);
        if (kind == "counter-signature as iText writes it over a form, keeping its /DA and adding to its /DR")
            return overTheForm(m_rsa512, [&](const QByteArray& body) {
                // The form's /DA and its /Helv stay, and the name added, /ZaDb, is used by none of
                // the three fields, which name /Helv and /Cour. Their look does not change, so the
                // seal is expected to hold.
                return intoForm(replaced(body, "/Font\\s*<<", "/Font << /ZaDb " + ref(n)), "/SigFlags 3");
            }, {{n, courier}});
        // From 12 point black to 30 point red. The field "note" has no /DA of its own and takes
        // this one, and so does the form that is also a note; "amount" keeps its own and is not
        // affected.
        const Edit otherDa = replacing("/DA\\s*\\([^)]*\\)", "/DA (/Helv 30 Tf 1 0 0 rg)");
        if (kind == "counter-signature changing the /DA of a form that is also a note the page shows")
            return counterSigned(base, m_rsa, false, {}, QByteArray(), otherDa);
        if (kind == "counter-signature over a form, changing the /DA a text field takes")
            return overTheForm(m_rsa, otherDa);
        // The "3 0 R" in the pattern makes it match the font resource and not the /Helv inside the
        // /DA string, which a size follows. Text set in Helvetica would then be drawn in Courier.
        if (kind == "counter-signature over a form, replacing the /DR font a text field draws with")
            return overTheForm(m_rsa, replacing("/Helv\\s*3 0 R", "/Helv " + ref(n)), {{n, courier}});
        // The field "payee" names /Cour, which the sealed form's resources lack. Adding it changes
        // what readers draw for a field that nobody touched, although the revision only adds an
        // entry.
        if (kind == "counter-signature over a form, adding the /DR font a text field names")
            return overTheForm(m_rsa, replacing("/Font\\s*<<", "/Font << /Cour " + ref(n)), {{n, courier}});
        // The entry tells readers to build the fields' appearances themselves. These fields have
        // none stored, so without it a reader may draw them differently or leave them out.
        if (kind == "counter-signature over a form, dropping /NeedAppearances")
            return overTheForm(m_rsa, replacing("/NeedAppearances\\s*true", QByteArray()));
        if (kind == "counter-signature over a form, changing the first half of the file's id")
            return overTheForm(m_rsa, kUnchanged, {}, "ffeeddccbbaa99887766554433221100");
        if (kind == "counter-signature adding a /DR font that the page's content names") {
            // The same expression over the same document as in ready(), so it gives the number of
            // the font dictionary that page and form share. The revision writes that object again
            // with /F9 added, and the page's "AMOUNT 100" line is then drawn in Courier.
            const int fonts = nextObject(pdfWithLines({"signed page"}));
            return counterSigned(base, m_rsa, false, {{fonts, "<< /F1 3 0 R /F9 " + ref(n) + " >>"}, {n, courier}},
                                 QByteArray(), kUnchanged);
        }
        // PDFBox: page labels written again as objects of their own, resources of its appearance
        // in the form's, the catalog's metadata.
        if (kind.startsWith("counter-signature as PDFBox writes it")) {
            // The unchanged kind writes the first range as /r like the sealed catalog; the changed
            // one writes /R, which turns the first page's label from "i" to "I". Nothing else
            // about the labels differs, so the refusal comes from that letter.
            const bool changed = kind.contains("one changed");
            const int labels = n, roman = n + 1, decimal = n + 2, frm = n + 3, xmp = n + 4;
            return counterSigned(
                base, changed ? m_stranger : m_pss, true,
                {{labels, "<< /Nums [0 " + ref(roman) + " 1 " + ref(decimal) + "] >>"},
                 {roman, changed ? "<< /S /R >>" : "<< /S /r >>"},
                 {decimal, "<< /S /D /P (A-) >>"},
                 {frm, coverForm(QRectF(0, 0, 200, 100), "FRM")},
                 {xmp, stream("/Type /Metadata /Subtype /XML", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>\n")}},
                QByteArray(),
                [&](const QByteArray& body) {
                    return intoForm(body, "/SigFlags 3 /DR << /XObject << /FRM " + ref(frm) +
                                              " >> /ProcSet [/PDF /Text /ImageB /ImageC /ImageI] >>");
                },
                [&](const QByteArray& body) {
                    // The lazy match ends at the first "]" that a ">>" follows. The ">>" of the
                    // single ranges inside the array have no "]" before them, so the match runs to
                    // the end of the label dictionary and not into the middle of it.
                    const char* direct = "/PageLabels\\s*<<\\s*/Nums\\s*\\[.*?\\]\\s*>>";
                    return appended(replaced(body, direct, "/PageLabels " + ref(labels)), "/Metadata " + ref(xmp));
                });
        }
        if (kind == "counter-signatures as iText and then PDFBox write them, the form's /DR appearance written again") {
            // The form edit needs a /Helv of its own here, because the number counterSigned()
            // gives its font is not visible to the caller.
            const int frm = n, helv = n + 1;
            const QByteArray first = counterSigned(
                base, m_rsa, true,
                {{frm, coverForm(QRectF(0, 0, 200, 100), "FRM")},
                 {helv, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}},
                QByteArray(), [&](const QByteArray& body) {
                    return intoForm(body, "/DA (/Helv 0 Tf 0 g ) /DR << /Font << /Helv " + ref(helv) +
                                              " >> /XObject << /FRM " + ref(frm) + " >> >> /SigFlags 3");
                });
            // Counted from the first result, not from the base: the first signature has used
            // numbers past base's end, and reusing n would overwrite its appearance.
            const int again = nextObject(first) + 10;
            // Only the /FRM reference in the form's resources moves to a new object, whatever
            // number it had. The appearance of the first signature's widget is another object and
            // stays, so the page draws the same and the seal is expected to hold.
            return counterSigned(first, m_ecdsa, true, {{again, coverForm(QRectF(0, 0, 200, 100), "FRM 2")}},
                                 QByteArray(), replacing("/FRM\\s*\\d+ 0 R", "/FRM " + ref(again)));
        }
        // iText writes the page again with what it inherits copied onto it.
        const auto copying = [&](const QByteArray& entries) {
            // Signer and visibility are read from the kind's text, with RSA-PSS where ECDSA is not
            // named. The entries are appended, not replaced, which is right because the sealed
            // page has none of these keys itself.
            return counterSigned(base, kind.contains("ECDSA") ? m_ecdsa : m_pss, kind.contains("visible"), {},
                                 QByteArray(), {}, {}, [=](const QByteArray& body) { return appended(body, entries); });
        };
        // An entry on the page overrides the one it would inherit. Copied with the same value, it
        // changes the page's dictionary but nothing that is drawn, so these rows keep the seal.
        const QByteArray inherited = kPageBox + " " + kPageResources;
        if (kind == "counter-signature as iText writes it over a page inheriting its /MediaBox and /Resources, "
                    "visible, in ECDSA")
            return copying(inherited);
        if (kind == "counter-signature as iText writes it over a page inheriting its /Rotate and /CropBox, in RSA-PSS")
            return copying(kTurned);
        // The page's own box wins over the inherited one: its height goes from 792 to 400, and the
        // signed line at y = 700 falls outside it.
        if (kind == "counter-signature over a page inheriting its /MediaBox, writing another one onto the page")
            return copying("/MediaBox [0 0 612 400] " + kPageResources);
        // The inherited crop box is copied truly and only the turn changes, from 90 to 180
        // degrees.
        if (kind == "counter-signature over a page inheriting its /Rotate, writing another one onto the page")
            return copying("/Rotate 180 /CropBox [0 0 612 792]");
        const QByteArray forged = "BT /F1 24 Tf 72 600 Td (AMOUNT 999 FORGED) Tj ET\n";
        if (kind == "counter-signature as iText writes it, changing the page's content as well")
            return counterSigned(base, m_rsa, false, {{5, stream(QByteArray(), forged)}});
        // The stamp is listed in /Annots beside the signature's widget but belongs to no signature
        // field, so the counter-signature does not account for it.
        if (kind == "counter-signature as iText writes it, with a stamp over the page")
            return counterSigned(base, m_rsa, false,
                                 {{n, "<< /Type /Annot /Subtype /Stamp /Rect " + rectOf(kWholePage) +
                                          " /F 4 /AP << /N " + ref(n + 1) + " >> >>"},
                                  {n + 1, coverForm(kWholePage, "VOID")}},
                                 ref(n));
        // Objects 2, 4 and 5 stay exactly as sealed, and only the catalog's /Pages leads to the
        // new tree. Comparing objects number by number would find the old page intact, so the
        // pages have to be followed from the catalog.
        if (kind == "counter-signature with the pages written again under other numbers, the page forged") {
            const QByteArray page = replaced(replaced(lastObject(base, 4), "/Parent\\s*2 0 R", "/Parent " + ref(n)),
                                             "/Contents\\s*5 0 R", "/Contents " + ref(n + 2));
            return counterSigned(base, m_rsa, false,
                                 {{n, "<< /Type /Pages /Kids [" + ref(n + 1) + "] /Count 1 >>"},
                                  {n + 1, page},
                                  {n + 2, stream(QByteArray(), forged)}},
                                 QByteArray(), {}, replacing("/Pages\\s*2 0 R", "/Pages " + ref(n)));
        }
        // Object 10 is the seal's field and 11 its value. The value is left in the file untouched,
        // but the field now points at a new signature, so whoever looks up signature 1 through its
        // field gets the wrong one.
        if (kind == "counter-signature putting its value in signature 1's field") {
            const QByteArray sealField = replaced(lastObject(base, 10), "/V\\s*11 0 R", "/V " + ref(n));
            return withSignedRevision(base,
                                      {{10, sealField},
                                       {n, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached " +
                                               signatureSlots() + " >>"}},
                                      m_rsa, m_work);
        }
        // Values in other algorithms, and one whose signed attributes are in BER.
        const QByteArray cover = coverForm(kWholePage, "VOID - REFUNDED 9999.00");
        // The cover hides the whole page and hangs below the stranger's field as a widget of its
        // own. It may stand only if that field's signature verifies, so these rows show whether
        // the algorithm in question is really checked: accepted ones keep seal 1, the others make
        // it fail.
        const auto covering = [&](const testseals::Identity& signer, Edit encode) {
            const QByteArray widget = "<< /Type /Annot /Subtype /Widget /Rect " + rectOf(kWholePage) +
                " /F 4 /Parent " + ref(field) + " /AP << /N " + ref(n + 1) + " >> >>";
            return strangerField(base, QByteArray(), {n}, {{n, widget}, {n + 1, cover}}, QByteArray(), 1,
                                 Signing{&signer, Ranges::Whole, false, encode});
        };
        if (kind == "stranger's signature covering the page, in ECDSA with SHA-384")
            return covering(m_ecdsa384, {});
        if (kind == "stranger's signature covering the page, in RSA with SHA-1")
            return covering(m_sha1, {});
        if (kind == "stranger's signature covering the page, in DSA")
            return covering(m_dsa, {});
        // An RSA value over the right bytes, described as ECDSA. Trying it by the key alone would
        // verify it, so the refusal has to come from comparing the named algorithm with the
        // certificate's key.
        if (kind == "stranger's signature covering the page, in RSA, its algorithm named ECDSA with SHA-256")
            return covering(m_rsa, naming({}, "2a8648ce3d040302"));
        if (kind == "stranger's signature covering the page, in ECDSA with SHA-256, its algorithm named with SHA-384")
            return covering(m_ecdsa, naming({}, "2a8648ce3d040303"));
        // The path leads from the signature algorithm to its parameters (1), the [0] in them (0)
        // and the hash identifier inside (0). The signer info's own digest algorithm still says
        // SHA-256, and the two disagree.
        if (kind == "stranger's signature covering the page, in RSA-PSS with SHA-256, its parameters naming SHA-512")
            // The parameters' [0] hash algorithm.
            return covering(m_pss, naming({1, 0, 0}, "608648016503040203"));
        // CMS signs the DER form of the signed attributes, whatever encoding the file holds. A
        // verifier has to bring these indefinite lengths back to DER before hashing; hashing them
        // as stored would refuse a valid signature.
        if (kind == "stranger's signature covering the page, its signed attributes in BER")
            return covering(m_stranger, [](const QByteArray& cms) {
                // ContentInfo [0] SignedData signerInfos SignerInfo [0] signed attributes, each
                // attribute and its values; the signer's issuer and serial as well.
                return withIndefiniteLengthsAlong(cms, 0, {{1, 0, 4, 0, 3}, {1, 0, 4, 0, 1}}, 2);
            });
        return QByteArray();
    }

private slots:
    void counterSignatureKeepsTheSealOrIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("refused"); // part of the refusal; empty: seal 1 holds
        // Two beginnings the refusals share. The first blames the document after seal 1 was made;
        // the second says that signature 2, added later, did not verify, and the rows append the
        // exact reason with its OIDs.
        const QString changed = QStringLiteral("签名 1：文档在签章后被修改");
        const QString laterFails = QStringLiteral("签名 1：其后添加的签名 2 未通过验证：");
        const QList<QPair<const char*, QString>> rows = {
            {"counter-signature as iText writes it, invisible, in RSA with SHA-256", QString()},
            {"counter-signature as iText writes it, visible, in ECDSA with SHA-256", QString()},
            {"counter-signature as iText writes it over a form, keeping its /DA and adding to its /DR", QString()},
            {"counter-signature as PDFBox writes it, visible, page labels written again as objects of their own, "
             "in RSA-PSS",
             QString()},
            {"counter-signatures as iText and then PDFBox write them, the form's /DR appearance written again",
             QString()},
            {"counter-signature as iText writes it over a page inheriting its /MediaBox and /Resources, visible, in "
             "ECDSA",
             QString()},
            {"counter-signature as iText writes it over a page inheriting its /Rotate and /CropBox, in RSA-PSS",
             QString()},
            {"stranger's signature covering the page, in ECDSA with SHA-384", QString()},
            {"stranger's signature covering the page, its signed attributes in BER", QString()},
            {"stranger's signature covering the page, in RSA with SHA-1",
             laterFails + "不支持的杂凑算法 1.3.14.3.2.26"},
            {"stranger's signature covering the page, in DSA",
             laterFails + "不支持的签名算法 2.16.840.1.101.3.4.3.2"},
            {"stranger's signature covering the page, in RSA, its algorithm named ECDSA with SHA-256",
             laterFails + "签名算法 1.2.840.10045.4.3.2 与签名者证书的密钥不符"},
            {"stranger's signature covering the page, in ECDSA with SHA-256, its algorithm named with SHA-384",
             laterFails + "签名算法 1.2.840.10045.4.3.3 与杂凑算法 2.16.840.1.101.3.4.2.1 不符"},
            {"stranger's signature covering the page, in RSA-PSS with SHA-256, its parameters naming SHA-512",
             laterFails + "签名算法 1.2.840.113549.1.1.10 与杂凑算法 2.16.840.1.101.3.4.2.1 不符"},
            {"counter-signature as iText writes it, changing the page's content as well", changed},
            {"counter-signature as iText writes it, with a stamp over the page", changed},
            {"counter-signature putting its value in signature 1's field", QStringLiteral("签名 1：")},
            {"counter-signature with the pages written again under other numbers, the page forged", changed},
            {"counter-signature as PDFBox writes it, visible, page labels written again as objects of their own, "
             "one changed",
             changed},
            {"counter-signature over a page inheriting its /MediaBox, writing another one onto the page", changed},
            {"counter-signature over a page inheriting its /Rotate, writing another one onto the page", changed},
            {"counter-signature over a form, changing the /DA a text field takes", changed},
            {"counter-signature over a form, replacing the /DR font a text field draws with", changed},
            {"counter-signature over a form, adding the /DR font a text field names", changed},
            {"counter-signature over a form, dropping /NeedAppearances", changed},
            {"counter-signature over a form, changing the first half of the file's id", changed},
            {"counter-signature adding a /DR font that the page's content names", changed},
            {"counter-signature changing the /DA of a form that is also a note the page shows", changed}};
        // The kind is the row's name and its data at once. It goes through fromLatin1(), so the
        // texts have to stay ASCII for the comparisons in build() to match.
        for (const auto& row : rows)
            QTest::newRow(row.first) << QString::fromLatin1(row.first) << row.second;
    }

    void counterSignatureKeepsTheSealOrIsRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, refused);
        QVERIFY(ready());
        // The result is judged for seal 1, the one made here, and against the document it was
        // built on, so that what the later revision changed can be told apart.
        judge(build(kind), baseOf(kind), 1, refused, kind);
    }

    // Signers' names in the verdict: letters with their combining marks, digits, spaces, the
    // punctuation of company and person names and ordinary signs as they are; quotes and their
    // look-alikes, line breaks, controls, direction and invisible characters by their codes, and
    // marks on no letter or stacked past a few. The seal report's line of the signer holds
    // nothing that breaks or turns it either.
    void signerNamesReadAsWritten_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown"); // empty: as it is
        QTest::newRow("company") << QStringLiteral("ACME Co., Ltd.") << QString();
        QTest::newRow("brackets") << QStringLiteral("测试科技有限公司(北京)") << QString();
        QTest::newRow("full-width brackets") << QStringLiteral("测试科技有限公司（北京）") << QString();
        QTest::newRow("ampersand, hyphen, slash") << QStringLiteral("Smith & Jones-Müller A/S [R&D] #2") << QString();
        QTest::newRow("middle dots, lenticular brackets")
            << QStringLiteral("阿卜杜勒·阿齐兹・王【总部】：一部") << QString();
        QTest::newRow("registered and trade marks") << QStringLiteral("ABC® Technology™ Ltd") << QString();
        QTest::newRow("signs") << QStringLiteral("100% Pure Ltd, 37°C §2 €5 ©") << QString();
        QTest::newRow("Thai vowel and tone marks") << QStringLiteral("บริษัท ทดสอบ จำกัด") << QString();
        QTest::newRow("Devanagari vowel signs and viramas") << QStringLiteral("टेस्ट प्राइवेट लिमिटेड") << QString();
        // Two marks on one letter, "e" with circumflex and tilde, stay below the limit and are
        // kept as they are, without being composed into one character.
        QTest::newRow("decomposed accents")
            << QStringLiteral("Nguye") + QChar(0x302) + QChar(0x303) + QStringLiteral("n Văn A") << QString();
        // Of six accents on the "e" the first four are kept and the last two come out as codes.
        // The accent after "1" and the one after the quote are written as codes at once, because
        // neither follows a letter.
        QTest::newRow("marks stacked or on no letter")
            << QStringLiteral("e") + QString(6, QChar(0x301)) + QStringLiteral(" 1") + QChar(0x301) +
                   QStringLiteral(" \"") + QChar(0x301)
            << QStringLiteral("e") + QString(4, QChar(0x301)) +
                   QStringLiteral("\\u0301\\u0301 1\\u0301 \\u0022\\u0301");
        // Shown as it is, this name would end its own quotation and go on as if the report named a
        // signature 3. Only the curly quotes are turned into codes; comma, brackets and colon are
        // ordinary punctuation and stay.
        QTest::newRow("quotes around more of the sentence")
            << QStringLiteral("测试”，第 1 页）、签名 3（签章人：“测试")
            << QStringLiteral("测试\\u201D，第 1 页）、签名 3（签章人：\\u201C测试");
        QTest::newRow("quotes and look-alikes")
            << QStringLiteral("A\"B'C″D＂E「F」G〃HˮIꞋJꞌK")
            << QStringLiteral("A\\u0022B\\u0027C\\u2033D\\uFF02E\\u300CF\\u300DG\\u3003H\\u02EEI\\uA78BJ\\uA78CK");
        QTest::newRow("line breaks and controls")
            << QStringLiteral("A\nB") + QChar(0x2028) + "C" + QChar(0x85) + "D" + QChar(7)
            << QStringLiteral("A\\u000AB\\u2028C\\u0085D\\u0007");
        QTest::newRow("direction")
            << QStringLiteral("A") + QChar(0x202E) + "B" + QChar(0x2066) + "C" + QChar(0x200F) + "D"
            << QStringLiteral("A\\u202EB\\u2066C\\u200FD");
        QTest::newRow("invisible")
            << QStringLiteral("A") + QChar(0x200B) + "B" + QChar(0xFEFF) + "C" + QChar(0x3164) + "D" + QChar(0xAD) + "E" +
                   QChar(0x34F) + "F" + QChar(0xFE0F)
            << QStringLiteral("A\\u200BB\\uFEFFC\\u3164D\\u00ADE\\u034FF\\uFE0F");
        QTest::newRow("backslash") << QStringLiteral("A\\u0041") << QStringLiteral("A\\u005Cu0041");
    }

    void signerNamesReadAsWritten()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        if (shown.isEmpty())
            shown = name;
        QVERIFY(ready());
        // The row's name holds spaces and commas; in hexadecimal it becomes a plain label that is
        // different for each row, so the identities do not overwrite each other in the shared work
        // folder.
        const testseals::Identity signer =
            testseals::makeIdentity(m_work, QString::fromLatin1(QByteArray(QTest::currentDataTag()).toHex()), name);
        QVERIFY2(signer.ok(), qPrintable(signer.error));
        // Signature 2, an id of its own without a seal or stamp.
        auto doc = open(strangerField(m_once, "/KstSignId 2", {}, {}, QByteArray(), 1, Signing{&signer}));
        QVERIFY(doc);
        PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
        // The signature has to verify first: the name is read from the list of later signatures
        // that seal 1's verification reports.
        QVERIFY2(service->Verify(false, 1), qPrintable(toQString(service->GetVerifyError(1))));
        const QList<Named> named = namedLater(service.get(), 1);
        // The count is checked before first() is called, which requires a list that is not empty.
        QCOMPARE(named.size(), 1);
        QCOMPARE(named.first().signer, shown);
        // Looked up under 2, the id the /KstSignId entry gave the signature above.
        const PdfAutoPtr<IOFDSealInfo> info(service->GetSealInfo(2));
        QVERIFY(info);
        const QString line = toQString(info->GetSignedBy());
        QVERIFY2(line.startsWith(QStringLiteral("CN = ")), qPrintable(line));
        // The categories cover controls, format characters such as U+202E and U+200B, and the line
        // and paragraph separators. U+3164 is a letter and U+034F and U+FE0F are marks by
        // category, so this loop does not catch them; for those only the comparison with shown
        // does.
        for (const QChar c : line)
            QVERIFY2(c.category() != QChar::Other_Control && c.category() != QChar::Other_Format &&
                         c.category() != QChar::Separator_Line && c.category() != QChar::Separator_Paragraph,
                     qPrintable(line));
    }
};

// Runs with a QCoreApplication, so no display is needed, and nothing in these tests may create a
// widget or a window.
QTEST_GUILESS_MAIN(TestPdfCounterSignatures)
#include "tst_pdf_counter_signatures.moc"

// References in every spelling the package reader resolves: the part one names is kept by every
// removal, moved by an import and still reached after a page turn, as the saved package shows
// when it is opened again and drawn. Signing refuses what its check could not read back.
#include "AttachmentTestSupport.h"
#include "EngineTestSupport.h"
#include "OfdSigningSupport.h"
#include "OfdTestSupport.h"
#include "ZipOracles.h"
#include "ZipTestReader.h"

#include <kestrum/diagnostics.h>
#include <kestrum/docbody.h>

#include <QBuffer>
#include <QImage>
#include <QTextCodec>
#include <QtTest>

using namespace nsKestrum;
using namespace enginetest;

namespace {

const QByteArray kNs = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
const QByteArray kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

enum Spelling { Plain, Backslash, DotSlash, RootDotSlash, DoubleSlash, DotDot, DotDotBackslash, Case };

// A reference to target written in a part of folder base (one level deep, with its '/').
QString spelled(Spelling spelling, const QString& target, const QString& base)
{
    const QString relative = target.startsWith(base) ? target.mid(base.size()) : QString();
    QString backslashed = target;
    backslashed.replace(QLatin1Char('/'), QLatin1Char('\\'));
    switch (spelling) {
    case Plain:
        return relative.isEmpty() ? "/" + target : relative;
    case Backslash:
        return "\\" + backslashed;
    case DotSlash:
        return relative.isEmpty() ? "/./" + target : "./" + relative;
    case RootDotSlash:
        return "/./" + target;
    case DoubleSlash:
        return "//" + QString(target).replace(QLatin1String("/"), QLatin1String("//"));
    case DotDot:
        return "../" + target;
    case DotDotBackslash:
        return "..\\" + backslashed;
    case Case:
        return "/" + target.toUpper();
    }
    return QString();
}

// XML text of a value: tabs stay tabs in attributes too.
QByteArray escaped(const QString& value)
{
    QByteArray out = value.toUtf8();
    out.replace("&", "&amp;").replace("<", "&lt;").replace("\"", "&quot;").replace("\t", "&#9;");
    return out;
}

QByteArray ofdXml(const QStringList& roots)
{
    QByteArray bodies;
    for (const QString& root : roots)
        bodies += "<ofd:DocBody><ofd:DocInfo><ofd:DocID>" + QByteArray::number(bodies.size()) +
                  "</ofd:DocID></ofd:DocInfo><ofd:DocRoot>" + escaped(root) + "</ofd:DocRoot></ofd:DocBody>";
    return kHead + "<ofd:OFD " + kNs + " Version=\"1.0\" DocType=\"OFD\">" + bodies + "</ofd:OFD>";
}

QByteArray pageXml(const QByteArray& inside, const QByteArray& before = QByteArray())
{
    return kHead + "<ofd:Page " + kNs + ">" + before + "<ofd:Content><ofd:Layer ID=\"5\">" + inside +
           "</ofd:Layer></ofd:Content></ofd:Page>";
}

const QByteArray kPicture = "<ofd:ImageObject ID=\"8\" Boundary=\"100 100 40 40\" CTM=\"40 0 0 40 0 0\" ResourceID=\"7\"/>";
const QRect kPictureArea(100, 100, 40, 40); // 1 px per mm at width 210
const QRect kSquareArea(10, 10, 20, 20);

const QByteArray kBlankHead = QByteArray(100, ' ') + QByteArray(100, '\n') + QByteArray(100, '\t');

struct Row {
    QString leaf;
    Spelling spelling = Plain;
    bool odd = false;              // root document and resource file named .res, starting with head
    QByteArray head = kBlankHead;
    QByteArray resRoot = "Res";    // the resource file's root element
    QString base;                  // its BaseLoc, "%1" standing for its body's folder
    QString baseFolder;            // the folder that BaseLoc names
};

// How a body in folder names target from its resource file: spelled as the row says, or below
// the row's BaseLoc (climbing to the root first for "..").
QString pictureRef(const Row& row, const QString& folder, const QString& target)
{
    if (row.base.isEmpty())
        return spelled(row.spelling, target, folder + "/");
    const QString below = QString(row.baseFolder).replace(QLatin1String("%1"), folder);
    if (row.spelling != DotDot && !below.isEmpty() && target.startsWith(below + "/"))
        return target.mid(below.size() + 1);
    return QStringLiteral("../").repeated(below.isEmpty() ? 0 : below.count(QLatin1Char('/')) + 1) + target;
}

// A body in folder whose one page draws the picture its resource file names by mediaFile; with
// a form, its resource file has the form's root element and BaseLoc, and with odd, its root
// document and resource file are named .res and start with the form's head. Answers its root
// document.
QString drawingBody(QMap<QString, QByteArray>* files, const QString& folder, const QString& mediaFile, const Row* form,
                    const QByteArray& common = QByteArray(), const QByteArray& tail = QByteArray(),
                    const QByteArray& pages = QByteArray())
{
    const bool odd = form && form->odd;
    const QString suffix = odd ? ".res" : ".xml";
    const QString root = folder + "/Document" + suffix;
    (*files)[root] = kHead + "<ofd:Document " + kNs + "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 297"
                     "</ofd:PhysicalBox></ofd:PageArea><ofd:PublicRes>PublicRes" + suffix.toUtf8() + "</ofd:PublicRes>" +
                     common + "<ofd:MaxUnitID>100</ofd:MaxUnitID></ofd:CommonData><ofd:Pages>" +
                     (pages.isEmpty() ? QByteArray("<ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/>") : pages) +
                     "</ofd:Pages>" + tail + "</ofd:Document>";
    const QByteArray resRoot = "ofd:" + (form ? form->resRoot : QByteArray("Res"));
    const QByteArray base = form && !form->base.isEmpty()
                                ? " BaseLoc=\"" + escaped(QString(form->base).replace(QLatin1String("%1"), folder)) + "\""
                                : QByteArray();
    (*files)[folder + "/PublicRes" + suffix] =
        kHead + "<" + resRoot + " " + kNs + base + "><ofd:MultiMedias><ofd:MultiMedia ID=\"7\" Type=\"Image\"><ofd:MediaFile>" +
        escaped(mediaFile) + "</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias></" + resRoot + ">";
    (*files)[folder + "/Pages/Page_0/Content.xml"] = pageXml(kPicture);
    if (odd)
        for (const QString& name : {root, folder + "/PublicRes.res"})
            (*files)[name].prepend(form->head);
    return root;
}

// An annotation file drawing a square at (10, 10) mm.
QByteArray annotationFile()
{
    return kHead + "<ofd:PageAnnot " + kNs + "><ofd:Annot ID=\"300\" Type=\"Path\"><ofd:Appearance Boundary=\"10 10 20 20\">" +
           squareAt(0, 0) + "</ofd:Appearance></ofd:Annot></ofd:PageAnnot>";
}

} // namespace

Q_DECLARE_METATYPE(Row)

class TestEngineReferences : public OfdSigningTest {
    Q_OBJECT

    PdfAutoPtr<IPDFDocPage> pageOf(IPDFDocument* doc, int index)
    {
        PdfAutoPtr<IPDFDocPages> pages(doc ? doc->GetPages() : nullptr);
        return PdfAutoPtr<IPDFDocPage>(pages ? pages->GetPage(index) : nullptr);
    }

    int ink(IPDFDocument* doc, int index, const QRect& area = QRect())
    {
        PdfAutoPtr<IPDFDocPage> page = pageOf(doc, index);
        return page ? inkPixels(renderPage(m_factory.get(), page.get(), 210), area) : -1;
    }

    PdfAutoPtr<IOFDDocBody> bodyAt(IPDFDocument* doc, int index)
    {
        PdfAutoPtr<IOFDDocBodyManager> manager(doc ? doc->GetDocBodyManager() : nullptr);
        PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>> list(manager ? manager->GetDocBodies() : nullptr);
        PdfAutoPtr<IPDFIterator<IOFDDocBody*>> it(list ? list->Begin() : nullptr);
        for (int i = 0; it && it->MoveNext(); ++i)
            if (i == index)
                return PdfAutoPtr<IOFDDocBody>(it->Current());
        return PdfAutoPtr<IOFDDocBody>();
    }

    PdfAutoPtr<IPDFDocument> bodyDocument(IPDFDocument* doc, int index)
    {
        PdfAutoPtr<IOFDDocBody> body = bodyAt(doc, index);
        return PdfAutoPtr<IPDFDocument>(body ? body->GetDocument() : nullptr);
    }

    // "" when the saved package holds the part and its body's page draws what it names.
    QString kept(const QByteArray& saved, const QString& part, int body, int page, const QRect& area)
    {
        if (saved.isEmpty())
            return QStringLiteral("not saved");
        if (!zipEntries(saved).contains(part))
            return QStringLiteral("part left out");
        auto again = open(saved);
        PdfAutoPtr<IPDFDocument> shown = body ? bodyDocument(again.get(), body) : again;
        return ink(shown.get(), page, area) > area.width() * area.height() / 2 ? QString() : QStringLiteral("not drawn");
    }

    QString attachmentRemoved(const Row& row)
    {
        const QString part = "Doc_0/Attachs/" + row.leaf;
        QMap<QString, QByteArray> files;
        const QString root = drawingBody(&files, "Doc_0", pictureRef(row, "Doc_0", part), &row, QByteArray(),
                                         "<ofd:Attachments>Attachs/Attachments.xml</ofd:Attachments>");
        files["OFD.xml"] = ofdXml({root});
        files["Doc_0/Attachs/Attachments.xml"] =
            kHead + "<ofd:Attachments " + kNs + "><ofd:Attachment ID=\"201\" Name=\"shared.png\"><ofd:FileLoc>" +
            escaped(row.leaf) + "</ofd:FileLoc></ofd:Attachment></ofd:Attachments>";
        files[part] = pictureBytes(Qt::black);
        auto doc = open(zipArchive(files));
        if (ink(doc.get(), 0, kPictureArea) < 1000)
            return QStringLiteral("not drawn before");
        PdfAutoPtr<IPDFAttachments> list(doc->GetAttachments());
        PdfAutoPtr<IPDFWideString> name(new WideText(QStringLiteral("shared.png")));
        if (!list || !list->Remove(name.get()))
            return QStringLiteral("not removed");
        return kept(saved(doc.get()), part, 0, 0, kPictureArea);
    }

    QString tagsRemoved(const Row& row)
    {
        const QString part = "Doc_0/Tags/" + row.leaf;
        QMap<QString, QByteArray> files;
        const QString root = drawingBody(&files, "Doc_0", pictureRef(row, "Doc_0", part), &row, QByteArray(),
                                         "<ofd:CustomTags>CustomTags.xml</ofd:CustomTags>");
        files["OFD.xml"] = ofdXml({root});
        files["Doc_0/CustomTags.xml"] = kHead + "<ofd:CustomTags " + kNs + "><ofd:CustomTag><ofd:FileLoc>Tags/" +
                                        escaped(row.leaf) + "</ofd:FileLoc></ofd:CustomTag></ofd:CustomTags>";
        files[part] = pictureBytes(Qt::black);
        auto doc = open(zipArchive(files));
        if (ink(doc.get(), 0, kPictureArea) < 1000)
            return QStringLiteral("not drawn before");
        if (doc->SetCustomTags(nullptr) != 1)
            return QStringLiteral("not removed");
        return kept(saved(doc.get()), part, 0, 0, kPictureArea);
    }

    QString bodyRemoved(const Row& row)
    {
        const QString part = "Doc_1/Res/" + row.leaf;
        QMap<QString, QByteArray> files;
        const QString first = drawingBody(&files, "Doc_0", pictureRef(row, "Doc_0", part), &row);
        const QString second = drawingBody(&files, "Doc_1", "Res/other.png", nullptr);
        files["OFD.xml"] = ofdXml({first, second});
        files[part] = pictureBytes(Qt::black);
        auto doc = open(zipArchive(files));
        if (ink(doc.get(), 0, kPictureArea) < 1000)
            return QStringLiteral("not drawn before");
        PdfAutoPtr<IOFDDocBodyManager> manager(doc->GetDocBodyManager());
        PdfAutoPtr<IOFDDocBody> body = bodyAt(doc.get(), 1);
        if (!body || manager->RemoveDocBody(body.get()) != 1)
            return QStringLiteral("not removed");
        return kept(saved(doc.get()), part, 0, 0, kPictureArea);
    }

    // The signed body's seal names, as its signed value, a picture another body draws.
    QString sealRemoved(const Row& row)
    {
        const QString part = "Doc_1/Res/" + row.leaf;
        QMap<QString, QByteArray> files;
        const QString first = drawingBody(&files, "Doc_0", "Res/none.png", nullptr);
        const QString second = drawingBody(&files, "Doc_1", pictureRef(row, "Doc_1", part), &row);
        files["OFD.xml"] = ofdXml({first, second});
        files[part] = pictureBytes(Qt::black);
        QByteArray signedPackage;
        {
            auto doc = open(zipArchive(files));
            auto service = doc ? serviceOf(doc.get()) : PdfAutoPtr<IOFDSignatureService>();
            if (!service || !sign(service.get(), kPassword))
                return "not signed: " + (service ? signError(service.get()) : QString());
            signedPackage = saved(doc.get());
        }
        QMap<QString, QByteArray> entries = zipEntries(signedPackage);
        QByteArray& signature = entries["Doc_0/Signs/Sign_0/Signature.xml"];
        const int start = signature.indexOf("<ofd:SignedValue>") + 17;
        const int end = signature.indexOf("</ofd:SignedValue>");
        if (start < 17 || end < start)
            return QStringLiteral("no signed value");
        signature.replace(start, end - start, escaped("/" + part));
        auto doc = open(zipArchive(entries));
        if (ink(bodyDocument(doc.get(), 1).get(), 0, kPictureArea) < 1000)
            return QStringLiteral("not drawn before");
        auto service = serviceOf(doc.get());
        bool removed = false;
        for (int id = 1; id < 10 && !removed; ++id)
            removed = service->RemoveSignature(id);
        if (!removed)
            return QStringLiteral("not removed");
        return kept(saved(doc.get()), part, 1, 0, kPictureArea);
    }

    // Two pages; the second page's content (part) is also the first one's template.
    QMap<QString, QByteArray> contentAlsoTemplate(const Row& row, const QString& part)
    {
        QMap<QString, QByteArray> files;
        const QString root = drawingBody(
            &files, "Doc_0", "Res/none.png", &row,
            "<ofd:TemplatePage ID=\"50\" BaseLoc=\"" + escaped(spelled(row.spelling, part, "Doc_0/")) + "\"/>", QByteArray(),
            "<ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/><ofd:Page ID=\"2\" BaseLoc=\"Pages/" +
                escaped(row.leaf) + "\"/>");
        files["OFD.xml"] = ofdXml({root});
        files["Doc_0/Pages/Page_0/Content.xml"] = pageXml(QByteArray(), "<ofd:Template TemplateID=\"50\"/>");
        files[part] = pageXml(squareAt(10, 10));
        return files;
    }

    // The second page's content is also the template the first one shows.
    QString pageRemoved(const Row& row)
    {
        const QString part = "Doc_0/Pages/" + row.leaf;
        const QMap<QString, QByteArray> files = contentAlsoTemplate(row, part);
        auto doc = open(zipArchive(files));
        if (ink(doc.get(), 0, kSquareArea) < 300)
            return QStringLiteral("not drawn before");
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> second(pages->GetCount() == 2 ? pages->GetPage(1) : nullptr);
        if (!second || !pages->RemovePage(second.get()))
            return QStringLiteral("not removed");
        return kept(saved(doc.get()), part, 0, 0, kSquareArea);
    }

    // The second page's content is also an attachment's file.
    QString attachedPageRemoved(const Row& row)
    {
        const QString part = "Doc_0/Pages/" + row.leaf;
        QMap<QString, QByteArray> files;
        const QString root = drawingBody(
            &files, "Doc_0", "Res/none.png", &row, QByteArray(), "<ofd:Attachments>Attachments.xml</ofd:Attachments>",
            "<ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/><ofd:Page ID=\"2\" BaseLoc=\"Pages/" +
                escaped(row.leaf) + "\"/>");
        files["OFD.xml"] = ofdXml({root});
        files["Doc_0/Attachments.xml"] =
            kHead + "<ofd:Attachments " + kNs + "><ofd:Attachment ID=\"201\" Name=\"page.xml\"><ofd:FileLoc>" +
            escaped(spelled(row.spelling, part, "Doc_0/")) + "</ofd:FileLoc></ofd:Attachment></ofd:Attachments>";
        files[part] = pageXml(squareAt(10, 10));
        auto doc = open(zipArchive(files));
        PdfAutoPtr<IPDFDocPages> pages(doc ? doc->GetPages() : nullptr);
        PdfAutoPtr<IPDFDocPage> second(pages && pages->GetCount() == 2 ? pages->GetPage(1) : nullptr);
        if (ink(doc.get(), 1, kSquareArea) < 300)
            return QStringLiteral("not drawn before");
        if (!pages->RemovePage(second.get()))
            return QStringLiteral("not removed");
        const QByteArray bytes = saved(doc.get());
        auto again = open(bytes);
        PdfAutoPtr<IPDFAttachments> list(again ? again->GetAttachments() : nullptr);
        bool whole = false;
        if (!zipEntries(bytes).contains(part) || !list || contentOf(list.get(), "page.xml", &whole) != files[part] || !whole)
            return QStringLiteral("attachment lost its file");
        return QString();
    }

    // Imported into a package holding another picture at the same path, the body draws its own;
    // drawing from outside its folder, it is refused with a text.
    QString imported(const Row& row)
    {
        const QString part = "Doc_0/Res/" + row.leaf;
        QMap<QString, QByteArray> source;
        source["OFD.xml"] = ofdXml({drawingBody(&source, "Doc_0", pictureRef(row, "Doc_0", part), &row)});
        source[part] = pictureBytes(Qt::black);
        // Page text that reads like a path into the body's folder is text.
        const QByteArray text = "<ofd:TextCode X=\"0\" Y=\"5\">/Doc_0/Pages/</ofd:TextCode>";
        source["Doc_0/Pages/Page_0/Content.xml"] =
            pageXml(kPicture + "<ofd:TextObject ID=\"9\" Boundary=\"10 250 100 10\" Font=\"99\" Size=\"5\">" + text +
                    "</ofd:TextObject>");
        QMap<QString, QByteArray> target;
        target["OFD.xml"] = ofdXml({drawingBody(&target, "Doc_0", "Res/other.png", nullptr)});
        target[part] = pictureBytes(Qt::white);
        auto doc = open(zipArchive(target));
        PdfAutoPtr<IOFDDocBodyManager> manager(doc->GetDocBodyManager());
        PdfAutoPtr<IPDFStream> stream(new MemoryStream(zipArchive(source)));
        PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>> added(manager->ImportDocBodies(stream.get()));
        if (!added || added->GetCount() != 1)
            return "not imported: " + toQString(manager->GetImportError());
        QStringList failed;
        const QByteArray bytes = saved(doc.get());
        if (const QString why = kept(bytes, part, 1, 0, kPictureArea); !why.isEmpty())
            failed << "imported body: " + why;
        if (!zipEntries(bytes).value("Doc_1/Pages/Page_0/Content.xml").contains(text))
            failed << QStringLiteral("page text rewritten");

        const QString outside = "Shared/" + row.leaf;
        QMap<QString, QByteArray> shared;
        shared["OFD.xml"] = ofdXml({drawingBody(&shared, "Doc_0", pictureRef(row, "Doc_0", outside), &row)});
        shared[outside] = pictureBytes(Qt::black);
        PdfAutoPtr<IPDFStream> again(new MemoryStream(zipArchive(shared)));
        if (PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>>(manager->ImportDocBodies(again.get())))
            failed << QStringLiteral("drawing from outside its folder, imported");
        else if (const QString why = toQString(manager->GetImportError()); !why.contains(QStringLiteral("引用了其文档文件夹之外的")))
            failed << "refused saying " + why;
        return failed.join(QStringLiteral(", "));
    }

    // Two pages share a template; the first is written turned, with a copy of it.
    QString turned(const Row& row)
    {
        const QString part = "Doc_0/Tpls/" + row.leaf;
        QMap<QString, QByteArray> files;
        const QString root = drawingBody(
            &files, "Doc_0", "Res/none.png", &row,
            "<ofd:TemplatePage ID=\"50\" BaseLoc=\"" + escaped(spelled(row.spelling, part, "Doc_0/")) + "\"/>", QByteArray(),
            "<ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/><ofd:Page ID=\"2\" BaseLoc=\"Pages/Page_1/Content.xml\"/>");
        files["OFD.xml"] = ofdXml({root});
        files["Doc_0/Pages/Page_0/Content.xml"] = pageXml(QByteArray(), "<ofd:Template TemplateID=\"50\"/>");
        files["Doc_0/Pages/Page_1/Content.xml"] = files["Doc_0/Pages/Page_0/Content.xml"];
        files[part] = pageXml(squareAt(10, 10));
        auto doc = open(zipArchive(files));
        if (ink(doc.get(), 0, kSquareArea) < 300 || ink(doc.get(), 1, kSquareArea) < 300)
            return QStringLiteral("not drawn before");
        pageOf(doc.get(), 0)->SetRotation(90);
        const QByteArray bytes = saved(doc.get());
        if (const QString why = kept(bytes, part, 0, 1, kSquareArea); !why.isEmpty())
            return "page not turned: " + why;
        auto again = open(bytes);
        // Landscape now: the square is drawn smaller at the same width.
        return ink(again.get(), 0) > 150 ? QString() : QStringLiteral("turned page lost its template");
    }

    // Turns page turn of the first body; the page other of body otherBody still draws the square
    // where it was, part is kept, and the turned page still draws.
    QString turnedAlone(const QMap<QString, QByteArray>& files, const QString& part, int turn, int other, int otherBody = 0)
    {
        auto doc = open(zipArchive(files));
        PdfAutoPtr<IPDFDocument> shown = otherBody ? bodyDocument(doc.get(), otherBody) : doc;
        if (ink(doc.get(), turn, kSquareArea) < 300 || ink(shown.get(), other, kSquareArea) < 300)
            return QStringLiteral("not drawn before");
        pageOf(doc.get(), turn)->SetRotation(90);
        const QByteArray bytes = saved(doc.get());
        if (const QString why = kept(bytes, part, otherBody, other, kSquareArea); !why.isEmpty())
            return "page not turned: " + why;
        auto again = open(bytes);
        return ink(again.get(), turn) > 150 ? QString() : QStringLiteral("turned page lost its square");
    }

    // Two pages list one annotation file (in two spellings); the first is written turned.
    QString turnedSharedAnnotations(const Row& row)
    {
        const QString part = "Doc_0/Annots/" + row.leaf;
        QMap<QString, QByteArray> files;
        const QString root = drawingBody(
            &files, "Doc_0", "Res/none.png", &row, QByteArray(), "<ofd:Annotations>Annotations.xml</ofd:Annotations>",
            "<ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/><ofd:Page ID=\"2\" BaseLoc=\"Pages/Page_1/Content.xml\"/>");
        files["OFD.xml"] = ofdXml({root});
        files["Doc_0/Pages/Page_0/Content.xml"] = pageXml(QByteArray());
        files["Doc_0/Pages/Page_1/Content.xml"] = pageXml(QByteArray());
        files["Doc_0/Annotations.xml"] = kHead + "<ofd:Annotations " + kNs + "><ofd:Page PageID=\"1\"><ofd:FileLoc>" +
                                         escaped(spelled(Plain, part, "Doc_0/")) + "</ofd:FileLoc></ofd:Page>"
                                         "<ofd:Page PageID=\"2\"><ofd:FileLoc>" + escaped(spelled(row.spelling, part, "Doc_0/")) +
                                         "</ofd:FileLoc></ofd:Page></ofd:Annotations>";
        files[part] = annotationFile();
        return turnedAlone(files, part, 0, 1);
    }

    // The second page's content is also the first one's template; either page is written turned.
    QString turnedContentTemplate(const Row& row)
    {
        const QString part = "Doc_0/Pages/" + row.leaf;
        const QMap<QString, QByteArray> files = contentAlsoTemplate(row, part);
        QStringList failed;
        if (const QString why = turnedAlone(files, part, 1, 0); !why.isEmpty())
            failed << "content turned: " + why;
        if (const QString why = turnedAlone(files, part, 0, 1); !why.isEmpty())
            failed << "template turned: " + why;
        return failed.join(QStringLiteral(", "));
    }

    // Two bodies read one annotation list; the first body's page is written turned.
    QString turnedBodiesAnnotations(const Row& row)
    {
        const QString part = "Doc_0/Annots/" + row.leaf;
        QMap<QString, QByteArray> files;
        QStringList roots;
        for (const QString folder : {QStringLiteral("Doc_0"), QStringLiteral("Doc_1")}) {
            roots << drawingBody(&files, folder, "Res/none.png", &row, QByteArray(),
                                 "<ofd:Annotations>" + escaped(spelled(row.spelling, "Doc_0/Annotations.xml", folder + "/")) +
                                     "</ofd:Annotations>");
            files[folder + "/Pages/Page_0/Content.xml"] = pageXml(QByteArray());
        }
        files["OFD.xml"] = ofdXml(roots);
        files["Doc_0/Annotations.xml"] = kHead + "<ofd:Annotations " + kNs + "><ofd:Page PageID=\"1\"><ofd:FileLoc>" +
                                         escaped(spelled(row.spelling, part, "Doc_0/")) +
                                         "</ofd:FileLoc></ofd:Page></ofd:Annotations>";
        files[part] = annotationFile();
        return turnedAlone(files, part, 0, 0, 1);
    }

    // Two bodies use one template; the first body's page is written turned.
    QString turnedBodiesTemplate(const Row& row)
    {
        const QString part = "Doc_0/Tpls/" + row.leaf;
        QMap<QString, QByteArray> files;
        QStringList roots;
        for (const QString folder : {QStringLiteral("Doc_0"), QStringLiteral("Doc_1")}) {
            roots << drawingBody(&files, folder, "Res/none.png", &row,
                                 "<ofd:TemplatePage ID=\"50\" BaseLoc=\"" + escaped(spelled(row.spelling, part, folder + "/")) +
                                     "\"/>");
            files[folder + "/Pages/Page_0/Content.xml"] = pageXml(QByteArray(), "<ofd:Template TemplateID=\"50\"/>");
        }
        files["OFD.xml"] = ofdXml(roots);
        files[part] = pageXml(squareAt(10, 10));
        return turnedAlone(files, part, 0, 0, 1);
    }

private slots:
    void referencedPartStays_data()
    {
        QTest::addColumn<Row>("row");
        QTest::newRow("blank") << Row{"my photo.png"};
        QTest::newRow("tab") << Row{"my\tphoto.png"};
        QTest::newRow("over 1 KB") << Row{QString(1100, QLatin1Char('a')) + ".png"};
        QTest::newRow("backslashes") << Row{"pic.png", Backslash};
        QTest::newRow("blank and backslashes") << Row{"my photo.png", Backslash};
        QTest::newRow("./") << Row{"pic.png", DotSlash};
        QTest::newRow("/./") << Row{"pic.png", RootDotSlash};
        QTest::newRow("//") << Row{"pic.png", DoubleSlash};
        QTest::newRow("..") << Row{"pic.png", DotDot};
        QTest::newRow("..\\") << Row{"pic.png", DotDotBackslash};
        QTest::newRow("letter case") << Row{"Pic.png", Case};
        QTest::newRow("non-XML head") << Row{"pic.png", Plain, true};
        QTest::newRow("letter head") << Row{"pic.png", Plain, true, "x"};
        QTest::newRow("form feed head") << Row{"pic.png", Plain, true, "\f"};
        QTest::newRow("no-break space head") << Row{"pic.png", Plain, true, "\xC2\xA0"};
        // Resource files read below their BaseLoc, whatever their root element.
        QTest::newRow("Resource root, BaseLoc /") << Row{"pic.png", Plain, false, kBlankHead, "Resource", "/", ""};
        QTest::newRow("Resource root, BaseLoc of a subfolder")
            << Row{"pic.png", Plain, false, kBlankHead, "Resource", "/%1/Res", "%1/Res"};
        QTest::newRow("BaseLoc /folder") << Row{"pic.png", Plain, false, kBlankHead, "Res", "/%1", "%1"};
        QTest::newRow("BaseLoc /folder/") << Row{"pic.png", Plain, false, kBlankHead, "Res", "/%1/", "%1"};
        QTest::newRow("BaseLoc ../folder") << Row{"pic.png", Plain, false, kBlankHead, "Res", "../%1", "%1"};
        QTest::newRow("BaseLoc /") << Row{"pic.png", Plain, false, kBlankHead, "Res", "/", ""};
        QTest::newRow("BaseLoc ..") << Row{"pic.png", Plain, false, kBlankHead, "Res", "..", ""};
        QTest::newRow("value climbing out of BaseLoc") << Row{"pic.png", DotDot, false, kBlankHead, "Res", "/%1/Res", "%1/Res"};
    }

    // What a reference resolves to is kept by every removal, moved with its body by an import
    // and reached after a page turn; the reopened save is the judge.
    void referencedPartStays()
    {
        QFETCH(Row, row);
        QVERIFY(ready());
        QStringList failed;
        const QList<QPair<QString, QString (TestEngineReferences::*)(const Row&)>> steps = {
            {"attachment removal", &TestEngineReferences::attachmentRemoved},
            {"custom tags removal", &TestEngineReferences::tagsRemoved},
            {"body removal", &TestEngineReferences::bodyRemoved},
            {"seal removal", &TestEngineReferences::sealRemoved},
            {"page removal", &TestEngineReferences::pageRemoved},
            {"page removal, attached", &TestEngineReferences::attachedPageRemoved},
            {"import", &TestEngineReferences::imported},
            {"page turn", &TestEngineReferences::turned},
            {"page turn, shared annotation file", &TestEngineReferences::turnedSharedAnnotations},
            {"page turn, content also a template", &TestEngineReferences::turnedContentTemplate},
            {"page turn, template of two bodies", &TestEngineReferences::turnedBodiesTemplate},
            {"page turn, annotation list of two bodies", &TestEngineReferences::turnedBodiesAnnotations},
        };
        for (const auto& step : steps) {
            const QString why = (this->*step.second)(row);
            if (!why.isEmpty())
                failed << step.first + ": " + why;
        }
        QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QStringLiteral("; "))));
    }

    // Asking what names a file reads a part of another name whole only when it may be XML: a
    // file of another kind whose first '<' starts no markup (a PDF) is read for its head alone.
    void otherFilesReadForTheirHead()
    {
        QVERIFY(ready());
        QMap<QString, QByteArray> files;
        files["OFD.xml"] = ofdXml({drawingBody(&files, "Doc_0", "Res/none.png", nullptr, QByteArray(),
                                               "<ofd:Attachments>Attachs/Attachments.xml</ofd:Attachments>")});
        files["Doc_0/Attachs/Attachments.xml"] =
            kHead + "<ofd:Attachments " + kNs + "><ofd:Attachment ID=\"201\" Name=\"gone.txt\"><ofd:FileLoc>gone.txt"
            "</ofd:FileLoc></ofd:Attachment><ofd:Attachment ID=\"202\" Name=\"report.pdf\"><ofd:FileLoc>report.pdf"
            "</ofd:FileLoc></ofd:Attachment></ofd:Attachments>";
        files["Doc_0/Attachs/gone.txt"] = "gone";
        files["Doc_0/Attachs/report.pdf"] = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n" +
                                            QByteArray(1 << 20, 'x');
        auto doc = open(zipArchive(files));
        QVERIFY(doc);
        PdfAutoPtr<IPDFAttachments> list(doc->GetAttachments());
        PdfAutoPtr<IPDFWideString> name(new WideText(QStringLiteral("gone.txt")));
        QVERIFY(list && list->Remove(name.get()));
        const QMap<QString, QByteArray> written = zipEntries(saved(doc.get()));
        QVERIFY(!written.contains("Doc_0/Attachs/gone.txt"));
        QCOMPARE(written.value("Doc_0/Attachs/report.pdf"), files["Doc_0/Attachs/report.pdf"]);
        QMap<QString, uint64_t> reads;
        ListPackageParts(doc.get(), [](void* arg, const char* stored, const char*, unsigned, uint64_t n) {
            (*static_cast<QMap<QString, uint64_t>*>(arg))[QString::fromUtf8(stored)] = n;
        }, &reads);
        QCOMPARE(reads.value("Doc_0/Attachs/report.pdf"), uint64_t(1));
    }

    // Signing writes only references that reach what it hashed, and lists itself only where the
    // check reads the list again; else it refuses, saying why, and changes nothing.
    void signingReadsBack_data()
    {
        QTest::addColumn<QByteArray>("list");   // the body's Signatures, when written
        QTest::addColumn<QString>("extra");     // a part added to the package
        QTest::addColumn<QString>("refusal");   // empty: signed, verifies after save and reopen
        const QString place = QStringLiteral("不能存放签名列表，签章失败");
        QTest::newRow("trailing blank in a part's name")
            << QByteArray() << "Doc_0/Pages/Page_0/Content.xml " << QStringLiteral("无法在签名中引用，签章失败");
        QTest::newRow("list named as a folder") << QByteArray("Doc_0") << QString() << place;
        QTest::newRow("list named as OFD.xml") << QByteArray("OFD.xml") << QString() << place;
        QTest::newRow("list named as the root document") << QByteArray("Doc_0/Document.xml") << QString() << place;
        QTest::newRow("list above the root") << QByteArray("../Signs/Signatures.xml") << QString() << place;
        QTest::newRow("list in backslashes") << QByteArray("\\Doc_0\\Signs\\Signatures.xml") << "Doc_0/Signs/Signatures.xml"
                                             << QString();
        // An XML file that holds no list: an attachment's, which signing would write into.
        QTest::newRow("list named as another XML file") << QByteArray("Doc_0/Attachs/note.xml") << "Doc_0/Attachs/note.xml"
                                                        << place;
        QTest::newRow("new list") << QByteArray() << QString() << QString();
        // Stored in GBK without the UTF-8 flag, as Chinese ZIP tools write names: it reads as one
        // name, which the save after signing writes flagged UTF-8 and the reference names.
        QTest::newRow("attachment named in GBK") << QByteArray() << QStringLiteral("gbk:Doc_0/附件/说明.txt")
                                                 << QString();
        // Its GBK bytes also UTF-8 (图片 reads so as ͼƬ), and no part names it either way: it is
        // read as the system the archive says it was made on (MS-DOS) reads it, in GBK, and the
        // save after signing writes it so, flagged UTF-8.
        QTest::newRow("attachment named in GBK, its bytes also UTF-8")
            << QByteArray() << QStringLiteral("gbk:Doc_0/图片/1.txt") << QString();
    }

    void signingReadsBack()
    {
        QFETCH(QByteArray, list);
        QFETCH(QString, extra);
        QFETCH(QString, refusal);
        QVERIFY(ready());
        QMap<QString, QByteArray> files = zipEntries(twoPagePackage());
        if (!list.isNull())
            files["OFD.xml"].replace("</ofd:DocRoot>", "</ofd:DocRoot><ofd:Signatures>" + list + "</ofd:Signatures>");
        const bool gbk = extra.startsWith(QLatin1String("gbk:"));
        const QByteArray gbkName = gbk ? QTextCodec::codecForName("GBK")->fromUnicode(extra.mid(4)) : QByteArray();
        const QByteArray gbkText = "说明：附件的内容";
        QByteArray package;
        if (gbk) {
            QList<ZipItem> items;
            for (auto it = files.begin(); it != files.end(); ++it)
                items << ZipItem{it.key(), it.value(), false, crc32(it.value()), quint32(it.value().size())};
            ZipItem item{QString(), gbkText, false, crc32(gbkText), quint32(gbkText.size())};
            item.rawName = gbkName;
            item.flags = 0;
            items << item;
            package = zipOfItems(items);
        } else if (extra.endsWith(QLatin1Char(' ')))
            files[extra] = files.value(extra.trimmed());
        else if (extra.endsWith(QLatin1String("note.xml")))
            files[extra] = kHead + "<Note>kept</Note>";
        else if (!extra.isEmpty())
            files[extra] = kHead + "<ofd:Signatures " + kNs + "/>";
        auto doc = open(gbk ? package : zipArchive(files));
        QVERIFY(doc);
        auto service = serviceOf(doc.get());
        const bool signedNow = sign(service.get(), kPassword);
        const QByteArray bytes = saved(doc.get());
        if (gbk) {
            // Signed, the name flagged UTF-8; else as its bytes and flag were: a reader decoding
            // names without the flag as GBK reads it under its name, one decoding them as cp437
            // finds it unflagged.
            const std::string out = bytes.toStdString();
            const std::string raw = signedNow ? extra.mid(4).toStdString() : gbkName.toStdString();
            const ziporacle::Reading asGbk = ziporacle::lastEndReading(out, ziporacle::Names::Gbk);
            std::string text;
            QVERIFY(asGbk.forStored(raw) && ziporacle::contentOf(out, *asGbk.forStored(raw), true, &text));
            QCOMPARE(QByteArray::fromStdString(text), gbkText);
            QCOMPARE(QString::fromStdString(asGbk.shown.at(raw)), extra.mid(4));
            QCOMPARE(ziporacle::lastEndReading(out).shown.at(raw), signedNow ? raw : ziporacle::names::fromCp437(raw));
            if (signedNow) {
                // Its reference written as text, which outside checks read too: every reference
                // names an entry as readers of either encoding read the names.
                const QByteArray signature = zipEntries(bytes).value("Doc_0/Signs/Sign_0/Signature.xml");
                QVERIFY(!signature.isEmpty() && ziporacle::names::utf8(signature.toStdString()));
                const ziporacle::Reading asCp437 = ziporacle::lastEndReading(out);
                QRegularExpressionMatchIterator refs = QRegularExpression("FileRef=\"/([^\"]*)\"").globalMatch(QString::fromUtf8(signature));
                while (refs.hasNext()) {
                    const std::string ref = refs.next().captured(1).toStdString();
                    QVERIFY2(asGbk.count(ref) && asCp437.count(ref), ref.c_str());
                }
                QCOMPARE(verdict(bytes), QString());
            }
            QCOMPARE(signedNow, refusal.isEmpty());
            if (signedNow)
                return;
        }
        if (!refusal.isEmpty()) {
            QVERIFY(!signedNow);
            QVERIFY2(signError(service.get()).contains(refusal), qPrintable(signError(service.get())));
            const QMap<QString, QByteArray> written = zipEntries(bytes);
            QCOMPARE(written.value("OFD.xml").count("Signatures>"), files.value("OFD.xml").count("Signatures>"));
            for (const QString& name : written.keys())
                QVERIFY2(!name.contains(QLatin1String("Sign_0")), qPrintable(name));
            if (!extra.isEmpty() && !gbk)
                QCOMPARE(written.value(extra), files.value(extra));
            return;
        }
        QVERIFY2(signedNow, qPrintable(signError(service.get())));
        QCOMPARE(verdict(bytes), QString());
    }
};

QTEST_GUILESS_MAIN(TestEngineReferences)
#include "tst_engine_references.moc"

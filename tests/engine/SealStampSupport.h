// The seal stamps of a page as annotations, and their appearance drawn on its own the way the
// program draws an annotation's form.
#pragma once

#include "OfdTestSupport.h"

#include <QImage>
#include <QList>

namespace enginetest {

// The stamps of the page that carry a "SignId", in list order.
inline QList<nsKestrum::PdfAutoPtr<nsKestrum::IPDFAnnot>> sealStampsOn(nsKestrum::IPDFDocument* doc, int index)
{
    using namespace nsKestrum;
    QList<PdfAutoPtr<IPDFAnnot>> found;
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    PdfAutoPtr<IPDFDocPage> page(pages ? pages->GetPage(index) : nullptr);
    PdfAutoPtr<IPDFPageAnnots> annots(page ? page->GetAnnots() : nullptr);
    if (!annots)
        return found;
    PdfAutoPtr<IPDFByteString> key(new ByteText("SignId"));
    PdfAutoPtr<IPDFIterator<IPDFPageAnnot*>> it(annots->Begin());
    while (it && it->MoveNext()) {
        PdfAutoPtr<IPDFPageAnnot> entry(it->Current());
        PdfAutoPtr<IPDFAnnot> annot(entry->GetAnnot());
        if (entry->GetSubtype() == 17 && annot && !toQString(annot->GetCustomValue(key.get())).isEmpty())
            found << annot;
    }
    return found;
}

// The form of the annotation's normal appearance; null without one.
inline nsKestrum::PdfAutoPtr<nsKestrum::IPDFAPForm> appearanceForm(nsKestrum::IPDFAnnot* annot)
{
    using namespace nsKestrum;
    PdfAutoPtr<IPDFAP> ap(annot ? annot->GetAP() : nullptr);
    PdfAutoPtr<IPDFAPDictionary> dictionary(ap ? ap->GetAPDictionary() : nullptr);
    PdfAutoPtr<IPDFAPStream> normal(dictionary ? dictionary->GetAppearance(0) : nullptr);
    return PdfAutoPtr<IPDFAPForm>(normal ? normal->GetFormObject() : nullptr);
}

// The form drawn alone over its box at `scale` pixels a point, on transparent white.
inline QImage drawForm(nsKestrum::IPDFFactory* factory, nsKestrum::IPDFAPForm* form, float scale)
{
    using namespace nsKestrum;
    form->Prepare();
    const PdfRectF box = form->GetBBox();
    const int w = qMax(1, qRound((box.right - box.left) * scale));
    const int h = qMax(1, qRound((box.top - box.bottom) * scale));
    PdfAutoPtr<IPDFRenderer> renderer(factory->GetRenderer());
    PdfAutoPtr<IPDFBitmap> bitmap(renderer->CreateBitmap(544, unsigned(w), unsigned(h), 0));
    bitmap->Fill(0x00FFFFFF);
    {
        PdfAutoPtr<IPDFDevice> device(renderer->CreateDevice(bitmap.get()));
        renderer->RenderForm(form, 0, device.get(), {scale, 0, 0, -scale, -box.left * scale, box.top * scale}, nullptr);
    }
    return QImage(bitmap->GetBuffer(), w, h, bitmap->GetPitch(), QImage::Format_ARGB32).copy();
}

inline bool isSealRed(QRgb p)
{
    return qAlpha(p) > 128 && qRed(p) > 150 && qGreen(p) < 120 && qBlue(p) < 120;
}

} // namespace enginetest

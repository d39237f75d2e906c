// Electronic seals among the annotations: an engine stamp (subtype 17) whose custom value
// "SignId" holds a decimal integer, its id in the engine's signature service.
#pragma once

#include <kestrum/annots.h>

class SignatureIds {
public:
    // Reads "SignId": false when it is empty or no number (id then 0).
    static bool signIdOf(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFAnnot>& annot, int* id);
    static bool isSignature(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>& annot);
    static bool signIdOfPageAnnot(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>& annot, int* id);
};

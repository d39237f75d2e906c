// Direct access to a page's annotation list by annotation and by position, asked of an
// IPDFPageAnnots through QueryInterface.
#pragma once

#include <kestrum/annots.h>

namespace nsKestrum {

class IPDFPageAnnotIndex : public IPDFUnknown {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x2c)
    // An iterator on the annotation (any wrapper of it) with its position in *index (may be
    // null), found through the document's own record of it without stepping over the list;
    // null and -1 when it is not in this list.
    virtual IPDFPageAnnotIterator* FindAnnot(IPDFPageAnnot* annot, int* index) = 0;
    // An iterator on the element at index; past the last one (or negative): at the end.
    virtual IPDFPageAnnotIterator* AnnotAt(int index) = 0;
};

// The index of a list, null when it has none; no reference is added.
inline IPDFPageAnnotIndex* annotIndexOf(IPDFPageAnnots* list)
{
    void* found = nullptr;
    return list && list->QueryInterface(IPDFPageAnnotIndex::iid(), &found) ? static_cast<IPDFPageAnnotIndex*>(found)
                                                                           : nullptr;
}

} // namespace nsKestrum

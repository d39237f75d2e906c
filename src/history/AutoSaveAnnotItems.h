// Journal records of the annotation commands: the page, the annotation's position in the
// page's engine list and, for additions and changes, the engine's serialisation of it.
#pragma once

#include "history/AutoSaveItem.h"

#include <kestrum/document.h>

class AutoSaveAnnotItem : public AutoSaveItem {
public:
    using Ptr = std::shared_ptr<AutoSaveAnnotItem>;
    using AutoSaveItem::AutoSaveItem;

    void setPageIndex(int index) { setValue(QStringLiteral("PageIndex"), index); }
    int pageIndex() const { return entry(QStringLiteral("PageIndex")).toInt(); }
    void setAnnotIndex(int index) { setValue(QStringLiteral("AnnotIndex"), index); }
    int annotIndex() const { return entry(QStringLiteral("AnnotIndex")).toInt(); }
    void setBuffer(const QByteArray& bytes) { setValue(QStringLiteral("Buffer"), bytes); }
    QByteArray buffer() const { return entry(QStringLiteral("Buffer")).toByteArray(); }

protected:
    // The engine list of the recorded page; null when the page is not in the document.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnots> pageAnnots() const;
    // An iterator on the element at annotIndex(); null when there is none.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnotIterator> iteratorAtIndex(
        const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnots>& annots) const;
    static bool removeAt(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnots>& annots,
                         nsKestrum::IPDFPageAnnotIterator* at);
};

// Replays as the recorded annotation appended to its page.
class AutoSaveAddAnnotItem : public AutoSaveAnnotItem {
public:
    using AutoSaveAnnotItem::AutoSaveAnnotItem;
    int typeId() const override { return AddAnnotType; }
    bool apply() override;
};

// Replays as the annotation at the recorded position replaced by the recorded state.
class AutoSaveModifyAnnotItem : public AutoSaveAnnotItem {
public:
    using AutoSaveAnnotItem::AutoSaveAnnotItem;
    int typeId() const override { return ModifyAnnotType; }
    bool apply() override;
};

// Replays as the annotation at the recorded position taken out of its page.
class AutoSaveRemoveAnnotItem : public AutoSaveAnnotItem {
public:
    using AutoSaveAnnotItem::AutoSaveAnnotItem;
    int typeId() const override { return RemoveAnnotType; }
    bool apply() override;
};

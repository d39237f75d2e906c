// One recorded edit of an auto-save journal: a block of named values that knows its type and
// replays itself on a document. Items are held by shared pointers.
#pragma once

#include "history/AutoSaveStream.h"

#include <memory>

class DocumentDetail;

class AutoSaveItem : public AutoSaveBlock {
public:
    using Ptr = std::shared_ptr<AutoSaveItem>;

    // The type ids written as "__Type__".
    enum TypeId {
        AddAnnotType = 0,
        ModifyAnnotType = 1,
        RemoveAnnotType = 2,
        PageCropType = 3,
        InsertBlankPageType = 4,
        InsertDocumentPageType = 5,
        RemovePageType = 6,
        RotatePageType = 7,
        WatermarkType = 8,
        MovePageType = 9,
    };

    static const QString kTypeKey;

    AutoSaveItem(DocumentDetail* document, const AutoSaveBlock& block);
    ~AutoSaveItem() override;

    virtual int typeId() const = 0;
    // Replays the edit on document(); runs on the document worker during recovery. False when
    // the record does not fit the document (a page or annotation it names is not there, a count
    // beyond the budget), which then stays as it was, or when the engine refuses the change.
    virtual bool apply() = 0;

    DocumentDetail* document() const { return m_document; }

protected:
    void setValue(const QString& key, const QVariant& value);
    void setList(const QString& key, const QVariantList& values);
    // A missing key reads as the default value.
    AutoSaveValue entry(const QString& key) const;
    QVariantList list(const QString& key) const;

private:
    DocumentDetail* m_document; // not owned
};

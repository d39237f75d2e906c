#pragma once

#include "app/EngineMetaTypes.h"

#include <QMetaType>
#include <QAbstractListModel>
#include <QHash>
#include <QVector>
#include <QString>

// Data of one annotation list item (no children, one column, no display text): the engine page
// annotation, its comment as last read or typed, and its sort keys.
namespace AnnotationListRoles {
enum Role { PageAnnot = Qt::UserRole, Contents = Qt::UserRole + 1, SortKeys = Qt::UserRole + 2 };
}

// What the annotation list orders by, read from the engine once per annotation. An annotation
// without markup has an empty author; one without an object has all keys empty but its id.
struct AnnotationSortKeys {
    int page = 0;
    int kind = 0;
    int id = 0;
    QString date;
    QString author;

    bool operator==(const AnnotationSortKeys& other) const
    {
        return page == other.page && kind == other.kind && id == other.id && date == other.date
            && author == other.author;
    }
    bool operator!=(const AnnotationSortKeys& other) const { return !(*this == other); }
};
Q_DECLARE_METATYPE(AnnotationSortKeys)

// One entry of the annotation list: the engine annotation, its comment and its sort keys.
struct AnnotationListEntry {
    IPDFPageAnnotPtr annot;
    QString contents;
    AnnotationSortKeys keys;
};

// Whether the annotation list shows the annotation: every one but links and seal stamps
// (stamps whose custom "SignId" is an integer).
bool isListedAnnotation(nsKestrum::IPDFPageAnnot* annot);
// The engine contents of the annotation's object; empty without one.
QString annotationContents(nsKestrum::IPDFPageAnnot* annot);
// The sort keys of the annotation as the engine holds them now.
AnnotationSortKeys annotationSortKeys(nsKestrum::IPDFPageAnnot* annot);

// The annotation list's items in the chosen order, by page, modification date (as text), author
// or kind, from sort keys read once per annotation. Ties fall back to the date, then to the page
// and the id, so that no two items are equal: an added item goes into the place a fresh sort
// gives it, found by binary search, and a changed one moves only when its keys moved it. An
// unknown sort type orders by page and id. The comment role is the only one an editor writes.
class AnnotationListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum SortType { ByPage = 1, ByDate = 2, ByAuthor = 3, ByKind = 4 };

    explicit AnnotationListModel(QObject* parent = nullptr);
    ~AnnotationListModel() override;

    // Orders the items anew (a layout change) when the type differs.
    void setSortType(int type);
    int sortType() const { return m_sortType; }
    static bool keysLess(const AnnotationSortKeys& a, const AnnotationSortKeys& b, int sortType);

    // Replaces every item (a model reset), in order.
    void setEntries(const QList<AnnotationListEntry>& entries);
    void clear();
    // Inserts the entry at its place; false when its annotation is listed already.
    bool add(const AnnotationListEntry& entry);
    // Takes the annotation's item out; false when it is not listed.
    bool remove(int id);
    // Replaces the annotation's item, moving it when its keys changed; false when not listed.
    bool update(const AnnotationListEntry& entry);
    // The item of the annotation with that id; invalid when it is not listed.
    QModelIndex indexOf(int id) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void sortRows();
    // The row an item of these keys has, or would have if inserted.
    int placeOf(const AnnotationSortKeys& keys) const;

    int m_sortType = ByPage;
    QVector<AnnotationListEntry> m_rows;
    QHash<int, AnnotationSortKeys> m_keysById;
};

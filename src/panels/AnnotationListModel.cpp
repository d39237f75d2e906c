/*
 * Holds the annotation list's entries in sorted order and finds one by its id without a scan.
 * m_rows is sorted by keysLess for the current sort type and m_keysById has the same keys by id,
 * so indexOf takes the keys from the table and finds the row by binary search. This works only
 * while both agree and the rows are in order, so a change of keys has to reach both. Ids are
 * expected to be unique, and add refuses one it already has.
 */
#include "panels/AnnotationListModel.h"

#include "document/PdfConversions.h"

#include <algorithm>

using nsKestrum::IPDFAnnot;
using nsKestrum::IPDFAnnotMarkup;
using nsKestrum::IPDFPageAnnot;
using nsKestrum::PdfAutoPtr;

namespace {

constexpr int kLinkSubtype = 2;
constexpr int kStampSubtype = 17;

// Negative, zero or positive as a orders before, with or after b.
template <class T>
int order(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int textOrder(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive); }

} // namespace

// Leaves out links, and stamps whose SignId reads as a decimal integer: "12" is hidden, while an
// empty value or "a1" is listed. A stamp without an annotation object is listed too.
bool isListedAnnotation(IPDFPageAnnot* annot)
{
    if (!annot)
        return false;
    const int subtype = annot->GetSubtype();
    if (subtype == kLinkSubtype)
        return false;
    if (subtype != kStampSubtype)
        return true;
    PdfAutoPtr<IPDFAnnot> object(annot->GetAnnot());
    if (!object)
        return true;
    const QString signId = toQString(object->GetCustomValue(toPdfByteString(QStringLiteral("SignId")).get()));
    bool isNumber = false;
    signId.toInt(&isNumber, 10);
    return signId.isEmpty() || !isNumber;
}

QString annotationContents(IPDFPageAnnot* annot)
{
    PdfAutoPtr<IPDFAnnot> object(annot ? annot->GetAnnot() : nullptr);
    return object ? toQString(object->GetContents()) : QString();
}

// Fills in what it can reach: a null entry gives default keys, one without an object just its id,
// and one without markup has no author.
AnnotationSortKeys annotationSortKeys(IPDFPageAnnot* annot)
{
    AnnotationSortKeys keys;
    if (!annot)
        return keys;
    keys.id = annot->GetId();
    PdfAutoPtr<IPDFAnnot> object(annot->GetAnnot());
    if (!object)
        return keys;
    keys.page = object->GetPageNumber();
    keys.kind = object->GetKind();
    keys.date = toQString(object->GetModifiedDate());
    PdfAutoPtr<IPDFAnnotMarkup> markup(object->GetMarkup());
    if (markup)
        keys.author = toQString(markup->GetAuthor());
    return keys;
}

// Compares the chosen key, then the date, the page and last the id. By author, two entries of the
// same author and date on pages 3 and 5 order by page; on one page the lower id comes first. As
// ids differ, no two entries tie, which lets placeOf hit the exact row. An unknown sort type
// orders by page and id.
bool AnnotationListModel::keysLess(const AnnotationSortKeys& a, const AnnotationSortKeys& b, int sortType)
{
    int first = 0;
    switch (sortType) {
    case ByPage:
        first = order(a.page, b.page);
        break;
    case ByAuthor:
        first = textOrder(a.author, b.author);
        break;
    case ByKind:
        first = order(a.kind, b.kind);
        break;
    default:
        break;
    }
    const bool byDate = sortType == ByPage || sortType == ByDate || sortType == ByAuthor || sortType == ByKind;
    if (first == 0 && byDate)
        first = textOrder(a.date, b.date);
    if (first == 0)
        first = order(a.page, b.page);
    return first < 0 || (first == 0 && a.id < b.id);
}

AnnotationListModel::AnnotationListModel(QObject* parent) : QAbstractListModel(parent) {}

AnnotationListModel::~AnnotationListModel() = default;

void AnnotationListModel::setSortType(int type)
{
    if (type == m_sortType)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // Rows are about to change, so persistent indexes are remembered by id and looked up again
    // after the sort. ids keeps the order of before, which changePersistentIndexList needs to pair
    // old with new.
    QVector<int> ids;
    ids.reserve(before.size());
    for (const QModelIndex& index : before)
        ids << m_rows.at(index.row()).keys.id;
    // Set before the sort and the lookups, as sortRows and indexOf both go by it.
    m_sortType = type;
    sortRows();
    QModelIndexList after;
    after.reserve(ids.size());
    for (const int id : ids)
        after << indexOf(id);
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// A reset invalidates persistent indexes, so views lose their selection, unlike in setSortType.
void AnnotationListModel::setEntries(const QList<AnnotationListEntry>& entries)
{
    beginResetModel();
    m_rows = entries.toVector();
    m_keysById.clear();
    for (const AnnotationListEntry& entry : entries)
        m_keysById.insert(entry.keys.id, entry.keys);
    sortRows();
    endResetModel();
}

// Sends no signals: the caller has to wrap it in a layout change or a reset.
void AnnotationListModel::sortRows()
{
    const int type = m_sortType;
    std::sort(m_rows.begin(), m_rows.end(), [type](const AnnotationListEntry& a, const AnnotationListEntry& b) {
        return keysLess(a.keys, b.keys, type);
    });
}

void AnnotationListModel::clear() { setEntries({}); }

// The first row that does not order before keys: the entry's own row if it is listed, else the
// place to insert it. With pages 1, 3 and 5 sorted by page, page 4 gives row 2 and page 9 gives 3,
// one past the end.
int AnnotationListModel::placeOf(const AnnotationSortKeys& keys) const
{
    const int type = m_sortType;
    const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), keys,
                                     [type](const AnnotationListEntry& row, const AnnotationSortKeys& k) {
                                         return keysLess(row.keys, k, type);
                                     });
    return int(it - m_rows.begin());
}

QModelIndex AnnotationListModel::indexOf(int id) const
{
    const auto keys = m_keysById.constFind(id);
    if (keys == m_keysById.constEnd())
        return {};
    const int row = placeOf(*keys);
    // placeOf gives a place for any keys, so the id there is compared before the row is trusted.
    return row < m_rows.size() && m_rows.at(row).keys.id == id ? index(row) : QModelIndex();
}

bool AnnotationListModel::add(const AnnotationListEntry& entry)
{
    if (m_keysById.contains(entry.keys.id))
        return false;
    // Found while the rows are unchanged, because beginInsertRows has to announce it first.
    const int row = placeOf(entry.keys);
    beginInsertRows({}, row, row);
    m_rows.insert(row, entry);
    m_keysById.insert(entry.keys.id, entry.keys);
    endInsertRows();
    return true;
}

bool AnnotationListModel::remove(int id)
{
    const QModelIndex item = indexOf(id);
    if (!item.isValid())
        return false;
    beginRemoveRows({}, item.row(), item.row());
    m_rows.remove(item.row());
    m_keysById.remove(id);
    endRemoveRows();
    return true;
}

bool AnnotationListModel::update(const AnnotationListEntry& entry)
{
    const QModelIndex item = indexOf(entry.keys.id);
    if (!item.isValid())
        return false;
    int row = item.row();
    if (m_rows.at(row).keys != entry.keys) {
        // The place among the other items: the item's own row does not count.
        m_rows.remove(row);
        const int place = placeOf(entry.keys);
        // Goes back to its old row for now: views must find the old order until beginMoveRows is
        // called.
        m_rows.insert(row, entry);
        // With pages 1, 3, 5 and 7, changing 3 to 6 searches 1, 5, 7 and gives place 2; the move
        // from row 1 is announced with destination 3 and the item ends at row 2.
        if (place != row) {
            // A move down names the row below the place it leaves.
            beginMoveRows({}, row, row, {}, place > row ? place + 1 : place);
            m_rows.move(row, place);
            endMoveRows();
            row = place;
        }
        m_keysById.insert(entry.keys.id, entry.keys);
    }
    // Needed with equal keys as well, since the annotation or its contents may be new.
    m_rows[row] = entry;
    emit dataChanged(index(row), index(row),
                     {AnnotationListRoles::PageAnnot, AnnotationListRoles::Contents, AnnotationListRoles::SortKeys});
    return true;
}

int AnnotationListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows.size(); }

QVariant AnnotationListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const AnnotationListEntry& row = m_rows.at(index.row());
    switch (role) {
    case AnnotationListRoles::PageAnnot:
        return QVariant::fromValue(row.annot);
    case AnnotationListRoles::Contents:
        return row.contents;
    case AnnotationListRoles::SortKeys:
        return QVariant::fromValue(row.keys);
    // Standard roles such as the display text stay empty; AnnotationListDelegate draws the cards
    // from the roles above.
    default:
        return {};
    }
}

bool AnnotationListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= m_rows.size() || role != AnnotationListRoles::Contents)
        return false;
    // Changes the row's copy of the text, not the annotation object. The contents are no sort key,
    // so the row keeps its place.
    m_rows[index.row()].contents = value.toString();
    emit dataChanged(index, index, {role});
    return true;
}

Qt::ItemFlags AnnotationListModel::flags(const QModelIndex& index) const
{
    // Without ItemIsEditable the view would never open the delegate's editor.
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::NoItemFlags;
}

#include "panels/AnnotationListModel.h"

#include "document/PdfConversions.h"

using nsKestrum::IPDFAnnot;
using nsKestrum::IPDFAnnotMarkup;
using nsKestrum::IPDFPageAnnot;
using nsKestrum::PdfAutoPtr;

namespace {

constexpr int kLinkSubtype = 2;
constexpr int kStampSubtype = 17;

// The engine values one side of a comparison needs; released with it.
struct SortSide {
    explicit SortSide(const IPDFPageAnnotPtr& entry)
        : annot(entry ? entry->GetAnnot() : nullptr), markup(annot ? annot->GetMarkup() : nullptr),
          date(annot ? toQString(annot->GetModifiedDate()) : QString())
    {
    }

    PdfAutoPtr<IPDFAnnot> annot;
    PdfAutoPtr<IPDFAnnotMarkup> markup;
    QString date;
};

bool dateLess(const SortSide& a, const SortSide& b) { return QString::compare(a.date, b.date, Qt::CaseSensitive) < 0; }

// Smaller key first, equal keys by date.
template <class T>
bool keyThenDate(const T& left, const T& right, const SortSide& a, const SortSide& b)
{
    if (left < right)
        return true;
    return left == right && dateLess(a, b);
}

} // namespace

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

AnnotationListModel::AnnotationListModel(QObject* parent) : QSortFilterProxyModel(parent) {}

AnnotationListModel::~AnnotationListModel() = default;

bool AnnotationListModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QVariant l = left.data(AnnotationListRoles::PageAnnot);
    const QVariant r = right.data(AnnotationListRoles::PageAnnot);
    if (!l.canConvert<IPDFPageAnnotPtr>() || !r.canConvert<IPDFPageAnnotPtr>())
        return QSortFilterProxyModel::lessThan(left, right);
    const SortSide a(l.value<IPDFPageAnnotPtr>());
    const SortSide b(r.value<IPDFPageAnnotPtr>());
    if (!a.annot || !b.annot)
        return QSortFilterProxyModel::lessThan(left, right);
    switch (m_sortType) {
    case ByPage:
        return keyThenDate(a.annot->GetPageNumber(), b.annot->GetPageNumber(), a, b);
    case ByDate:
        return dateLess(a, b);
    case ByAuthor: {
        if (!a.markup || !b.markup)
            return QSortFilterProxyModel::lessThan(left, right);
        const QString authorA = toQString(a.markup->GetAuthor());
        const QString authorB = toQString(b.markup->GetAuthor());
        const int order = QString::compare(authorA, authorB, Qt::CaseSensitive);
        return order < 0 || (order == 0 && dateLess(a, b));
    }
    case ByKind:
        return keyThenDate(a.annot->GetKind(), b.annot->GetKind(), a, b);
    default:
        return QSortFilterProxyModel::lessThan(left, right);
    }
}

#pragma once

#include "app/EngineMetaTypes.h"

#include <QSortFilterProxyModel>
#include <QString>

// Data of one annotation list item (no children, one column, no display text): the engine page
// annotation, and its comment as last read or typed.
namespace AnnotationListRoles {
enum Role { PageAnnot = Qt::UserRole, Contents = Qt::UserRole + 1 };
}

// Whether the annotation list shows the annotation: every one but links and seal stamps
// (stamps whose custom "SignId" is an integer).
bool isListedAnnotation(nsKestrum::IPDFPageAnnot* annot);
// The engine contents of the annotation's object; empty without one.
QString annotationContents(nsKestrum::IPDFPageAnnot* annot);

// Orders the annotation list's items by page, modification date, author or kind, asking the
// engine for every key at every comparison. Ties fall back to the modification date text; pairs
// it cannot order count as equal, so the stable sort keeps their source order.
class AnnotationListModel : public QSortFilterProxyModel {
public:
    enum SortType { ByPage = 1, ByDate = 2, ByAuthor = 3, ByKind = 4 };

    explicit AnnotationListModel(QObject* parent = nullptr);
    ~AnnotationListModel() override;

    // Takes effect with the next sort.
    void setSortType(int type) { m_sortType = type; }
    int sortType() const { return m_sortType; }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    int m_sortType = ByPage;
};

#pragma once

#include "widgets/MoveDialogBase.h"

#include <QStringList>

class DocumentDetail;
class QHBoxLayout;
class QStackedWidget;

// Frame of the tabbed settings dialogs: a column of tab buttons under a heading on the left,
// the pages on the right, "取消" and "应用" at the bottom right. A subclass builds its pages,
// then runs the base initializeStackedWidget once; "应用" runs apply() and closes, "取消" and
// the close button close without it (both end rejected).
class SettingDialogBase : public MoveDialogBase {
    Q_OBJECT
public:
    SettingDialogBase(DocumentDetail* document, QWidget* parent);
    ~SettingDialogBase() override;

    // The heading and one checkable tab button per name, bound to page 0, 1, ...
    void addTab(const QString& title, const QStringList& names);

protected:
    virtual void apply() = 0;
    virtual void initializeStackedWidget();

    QStackedWidget* m_stackedWidget = nullptr;
    // Kept for the subclasses; may be null.
    DocumentDetail* m_document = nullptr;
    QHBoxLayout* m_rowLayout = nullptr;
};

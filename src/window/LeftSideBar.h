#pragma once

#include <QHash>
#include <QWidget>

class DocumentDetail;
class LeftToolBars;
class QButtonGroup;
class QToolButton;
class VBoxLayout;

// The narrow strip at the left of a document's area: its buttons choose which navigation panel
// is shown (the bar only keeps and announces the role), and at its foot stands the view-tool
// strip that replaces the floating tool bar while that one is away.
class LeftSideBar : public QWidget {
    Q_OBJECT
public:
    enum Role {
        NoRole = 0,
        ThumbnailRole = 1,
        OutlineRole = 2,
        BookmarkRole = 3,
        AnnotationRole = 4,
        SemanticsTreeRole = 5,
        AttachmentRole = 6,
        PortfolioRole = 7,
        VersionRole = 8,
        SearchRole = 9,
        LayerRole = 10,
    };
    Q_ENUM(Role)

    LeftSideBar(DocumentDetail* document, QWidget* parent);
    ~LeftSideBar() override;

    Role role() const { return m_role; }
    // A role without a button on this bar changes nothing.
    void setRole(Role role, bool toggle);
    void resetRole();

    LeftToolBars* leftToolBars() const { return m_leftToolBars; }
    // Null when the bar has no button for the role.
    QToolButton* roleButton(Role role) const;

public slots:
    void setLeftToolBarVisible(bool isVisible);

signals:
    // 0 hides the navigation panels.
    void roleSelected(LeftSideBar::Role role);
    void sigAnimationStart();

private:
    bool documentIsOfd() const;
    void addRoleButtons();
    void addRoleButton(Role role, const QString& name, const QString& toolTip, int at);
    void onDocumentReopened();
    void onRoleClicked(Role role);
    void checkRole(Role role);
    void onViewPreference(const QString& value);

    DocumentDetail* m_document = nullptr;
    QButtonGroup* m_group = nullptr;
    LeftToolBars* m_leftToolBars = nullptr;
    VBoxLayout* m_layout = nullptr;
    Role m_role = NoRole;
    // The buttons are those of an OFD document.
    bool m_ofdButtons = false;
};

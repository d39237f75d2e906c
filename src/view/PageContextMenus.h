#pragma once

#include "widgets/Menu.h"

#include <QColor>
#include <QPoint>
#include <QWidget>

class DocumentDetail;
class QButtonGroup;
class QEventLoop;

// The menu of the picked annotations or of a clicked seal; the caller chooses the entries with
// a set of Entry flags.
class AnnotationContextMenu : public Menu {
    Q_OBJECT
public:
    enum Entry {
        PopupEntry = 0x1,
        CopyEntry = 0x2,
        CutEntry = 0x4,
        PasteEntry = 0x8,
        DeleteEntry = 0x10,
        SelectAllEntry = 0x20,
        MarkDefaultEntry = 0x40,
        PropertiesEntry = 0x80,
        OnlineVerifyEntry = 0x100,
        OfflineVerifyEntry = 0x200,
        RemoveSignatureEntry = 0x400,
        SignatureToImageEntry = 0x800,
    };

    AnnotationContextMenu(DocumentDetail* document, QWidget* parent);

    // Builds the entries of the flags and runs the menu; shows nothing when the document has no
    // permissions yet.
    void exec(const QPoint& screenPos, int flags);
    // The entries of exec without running the menu; false (no entries) without permissions.
    bool build(int flags);
    // Whether online verification of seals is offered (an online service answers); off unless
    // set.
    void setOnlineVerification(bool available) { m_onlineVerification = available; }

signals:
    void popupAction();
    void copyAction();
    void cutAction();
    void pasteAction();
    void deleteAction();
    void selectAllAction();
    void markDefaultAction();
    void propertiesAction();
    void signatureOnlineVerify();
    void signatureOfflineVerify();
    void signatureRemove();
    void signatureToImange();

private:
    DocumentDetail* m_document;
    bool m_onlineVerification = false;
};

// The menu of a text selection; the caller runs it with QMenu::exec.
class TextSelectionContextMenu : public Menu {
    Q_OBJECT
public:
    TextSelectionContextMenu(DocumentDetail* document, QWidget* parent);

signals:
    void copyAction();
    void selectAllAction();
    void deselectAllAction();
    void highlightAction();
    void underlineAction();
    void strikeoutAction();
    void squigglyAction();
    void caretAction();
    void addBookmarkAction();
    void addOFDCustomTagAction();
    void createLinkAction();
};

// The page menu of the hand tool; its entries act on the document's display directly.
class HandModePageMenu : public Menu {
    Q_OBJECT
public:
    HandModePageMenu(DocumentDetail* document, QWidget* parent);
};

// A row of colour swatches offered after text was marked up; it stays open while swatches are
// clicked and exec returns once it loses activation or is hidden.
class TextMarkupAnnotationColorMenu : public QWidget {
    Q_OBJECT
public:
    enum StandardColor {
        kYellow = 0xfff504,
        kRed = 0xff594a,
        kOrange = 0xffa43d,
        kBlue = 0x69a1ff,
        kGreen = 0x67e03b,
        kPurple = 0xb769f3,
    };
    Q_ENUM(StandardColor)

    explicit TextMarkupAnnotationColorMenu(QWidget* parent);
    ~TextMarkupAnnotationColorMenu() override;

    QSize sizeHint() const override;
    void exec(const QPoint& pos);

signals:
    void colorSelected(QColor color);

protected:
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QButtonGroup* m_group;
    QEventLoop* m_loop = nullptr;
    bool m_activatedOnce = false;
};

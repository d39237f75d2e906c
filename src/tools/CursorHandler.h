#pragma once

#include <QMetaType>
#include <QObject>
#include <QSharedPointer>

#include <memory>

class QGraphicsView;

// The interaction tool of one open document's view. The document holds the current one.
class CursorHandler : public QObject {
    Q_OBJECT
public:
    using Ptr = QSharedPointer<CursorHandler>;

    // Tool kinds answered by kind().
    enum Kind {
        HandKind = 0,
        SelectKind = 1,
        TextMarkupKind = 2,
        ShapeKind = 3,
        RubberKind = 4,
        TextAnnotKind = 5,
        InkKind = 6,
        InkEraserKind = 7,
        OverlapPrintKind = 8,
        LinkKind = 9,
        StampKind = 10,
    };

    explicit CursorHandler(QGraphicsView* view);
    ~CursorHandler() override;

    virtual int kind() = 0;
    // The annotation type the tool makes; 0 by default.
    virtual int subKind();

    QGraphicsView* view() const;
    void setView(QGraphicsView* view);

    bool keepTool() const;
    void setKeepTool(bool keep);

    // Drops the item the tool draws while the mouse moves and any pending data.
    virtual void clearTemporaryItem();
    // Called on an outgoing text-annotation tool so that it finishes the text being typed.
    virtual void onItemFoucsOut();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

Q_DECLARE_METATYPE(CursorHandler::Ptr)

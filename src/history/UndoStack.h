#pragma once

#include <QUndoStack>

// The undo stack of one open document.
class UndoStack : public QUndoStack {
    Q_OBJECT
public:
    explicit UndoStack(QObject* parent = nullptr);
};

/*
 * Adds no behaviour to QUndoStack; the constructor only passes the parent on.
 */
#include "history/UndoStack.h"

UndoStack::UndoStack(QObject* parent) : QUndoStack(parent) {}

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class DocumentDetail;
class PageGraphicsItem;
class QMimeData;

// The clipboard format of copied annotations: a big-endian qint32 count followed by that many
// QByteArray records, each the engine's serialisation of one page annotation.
namespace AnnotationClipboard {

QString mimeType();

QByteArray encode(const QList<QByteArray>& records);
// The records of clipboard bytes from any process: reading stops at the first error, and the
// count is never trusted beyond what the bytes left can hold.
QList<QByteArray> decode(const QByteArray& bytes);

// Records one paste takes at most: a paste of more is refused before any is imported (each
// becomes an item of the page and a record of the journal).
constexpr int kMaxPasted = 1000;

bool hasAnnotations(const QMimeData* data);
// The system clipboard holds copied annotations.
bool canPaste();

// Imports the records into the page, each moved by the page-space offset (8·n, −8·n), and pushes
// them as one undo step; nothing is pushed when none could be imported. Answers how many were
// imported.
int pasteInto(DocumentDetail* document, PageGraphicsItem* page, const QList<QByteArray>& records, int n);

} // namespace AnnotationClipboard

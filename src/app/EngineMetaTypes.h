#pragma once

#include <kestrum/document.h>

#include <QList>
#include <QMetaType>

// Engine pointer types carried by queued signals.
using IPDFDocPagePtr = nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage>;
using IPDFDocumentPtr = nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument>;

// Format of a document handed to the page operations.
enum FileType : int { OfdFileType = 0, PdfFileType = 1 };
using IPDFParagraphPtr = nsKestrum::PdfAutoPtr<nsKestrum::IPDFParagraph>;
using IPDFPageAnnotPtr = nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>;
Q_DECLARE_METATYPE(IPDFPageAnnotPtr)
using IPDFAttachedFilePtr = nsKestrum::PdfAutoPtr<nsKestrum::IPDFAttachedFile>;
Q_DECLARE_METATYPE(IPDFAttachedFilePtr)

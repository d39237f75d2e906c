#pragma once

#include <kestrum/document.h>

#include <QList>

// Engine pointer types carried by queued signals.
using IPDFDocPagePtr = nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage>;
using IPDFParagraphPtr = nsKestrum::PdfAutoPtr<nsKestrum::IPDFParagraph>;

// An open document's OFD bodies in the process-wide body state registry.
#pragma once

#include <kestrum/docbody.h>
#include <kestrum/document.h>

#include <QMetaObject>
#include <QString>

#include <functional>

class DocumentDetail;

namespace OFDDocBodyRegistration {

using BodyId = std::function<QString(const nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody>&)>;

// Registers a new state under idOf(body) for every body of the document, replacing any state
// registered there before: the first is shown (active, or open when background is set), the
// others closed. first receives the first body and is cleared without one. False when the
// document's bodies cannot be listed.
bool registerBodies(nsKestrum::IPDFDocument* document, const BodyId& idOf,
                    nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody>* first, bool background = false);
// The state registered under id, if any, follows the document's clean state until the
// returned connection is broken.
QMetaObject::Connection follow(const QString& id, DocumentDetail* document);
// Whether the state registered under id shows its body in a background tab.
bool inBackground(const QString& id);
// The state registered under id, if any, becomes closed and unmodified.
void close(const QString& id);

} // namespace OFDDocBodyRegistration

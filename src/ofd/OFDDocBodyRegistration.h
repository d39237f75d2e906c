// An open document's OFD bodies in the process-wide body state registry.
#pragma once

#include <kestrum/docbody.h>
#include <kestrum/document.h>

#include <QString>

#include <functional>

class DocumentDetail;

namespace OFDDocBodyRegistration {

using BodyId = std::function<QString(const nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody>&)>;

// Registers a new state under idOf(body) for every body of the document, the first active and
// the others closed; first receives the first body and stays as it is without one. False when
// the document's bodies cannot be listed.
bool registerBodies(nsKestrum::IPDFDocument* document, const BodyId& idOf,
                    nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody>* first);
// The state registered under id, if any, follows the document's clean state.
void follow(const QString& id, DocumentDetail* document);
// The state registered under id, if any, becomes closed and unmodified.
void close(const QString& id);

} // namespace OFDDocBodyRegistration

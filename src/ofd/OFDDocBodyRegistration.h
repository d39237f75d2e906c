// An open document's OFD bodies in the process-wide body state registry.
#pragma once

#include <kestrum/docbody.h>
#include <kestrum/document.h>

#include <QMetaObject>
#include <QSharedPointer>
#include <QString>

#include <functional>

class DocumentDetail;
class OFDDocBodyState;

namespace OFDDocBodyRegistration {

using BodyId = std::function<QString(const nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody>&)>;

// Registers a new state under idOf(body) for every body of the document, replacing any state
// registered there before: the one named shownName, else the first, is shown (active, or open
// when background is set), the others closed. shown receives that body and is cleared without
// one. False when the document's bodies cannot be listed.
bool registerBodies(nsKestrum::IPDFDocument* document, const BodyId& idOf,
                    nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody>* shown, bool background = false,
                    const QString& shownName = QString());
// A document's hold on the state of the body it shows.
struct Link {
    QSharedPointer<OFDDocBodyState> state;
    QMetaObject::Connection connection;
};

// The state registered under id, if any, which follows the document's clean state until the
// link's connection is broken. The document knows its body's state by the object from then on,
// whatever is registered under that id later (a reopened package's bodies).
Link follow(const QString& id, DocumentDetail* document);
// Whether the state shows its body in a background tab.
bool inBackground(const QSharedPointer<OFDDocBodyState>& state);
// The state, if any, becomes closed and unmodified.
void close(const QSharedPointer<OFDDocBodyState>& state);

} // namespace OFDDocBodyRegistration

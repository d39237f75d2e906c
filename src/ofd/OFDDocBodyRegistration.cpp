/*
 * Keeps the shared body states in step with a document as it is opened, edited and closed.
 * registerBodies() has to run first, because follow() looks the state up by id and returns an
 * empty link when none is registered. From then on the document's clean flag drives the modified
 * mark, and close() resets both values.
 */
#include "ofd/OFDDocBodyRegistration.h"

#include "document/DocumentDetail.h"
#include "document/DocumentNames.h"
#include "ofd/OFDDocBodyState.h"

#include <QList>

using nsKestrum::IOFDDocBody;
using nsKestrum::IOFDDocBodyManager;
using nsKestrum::IPDFIterator;
using nsKestrum::IPDFReadOnlyCollection;
using nsKestrum::PdfAutoPtr;

namespace OFDDocBodyRegistration {

// The first body named shownName is shown, or the first body of all when the name is empty or
// unmatched. With bodies A, B, C and shownName "B", B becomes kActive, or kOpen in the background,
// and A and C become kClose.
bool registerBodies(nsKestrum::IPDFDocument* document, const BodyId& idOf, PdfAutoPtr<IOFDDocBody>* shown,
                    bool background, const QString& shownName)
{
    shown->reset();
    const PdfAutoPtr<IOFDDocBodyManager> manager(document->GetDocBodyManager());
    const PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>> bodies(manager ? manager->GetDocBodies() : nullptr);
    const PdfAutoPtr<IPDFIterator<IOFDDocBody*>> it(bodies ? bodies->Begin() : nullptr);
    if (!it)
        return false;
    QList<PdfAutoPtr<IOFDDocBody>> all;
    while (it->MoveNext()) {
        const PdfAutoPtr<IOFDDocBody> body(it->Current());
        if (!body)
            continue;
        all << body;
        if (!shownName.isEmpty() && !*shown && DocumentNames::bodyName(body) == shownName)
            *shown = body;
    }
    if (!*shown && !all.isEmpty())
        *shown = all.first();
    OFDDocBodyStateManager* states = OFDDocBodyStateManager::instance();
    for (const PdfAutoPtr<IOFDDocBody>& body : qAsConst(all)) {
        auto state = QSharedPointer<OFDDocBodyState>::create();
        states->insert(idOf(body), state);
        if (body == *shown)
            state->setState(background ? OFDDocBodyState::kOpen : OFDDocBodyState::kActive);
        else
            state->setState(OFDDocBodyState::kClose);
    }
    return true;
}

Link follow(const QString& id, DocumentDetail* document)
{
    Link link;
    link.state = id.isEmpty() ? nullptr : OFDDocBodyStateManager::instance()->docBodyState(id);
    if (!link.state)
        return link;
    const QSharedPointer<OFDDocBodyState> state = link.state;
    // The lambda shares ownership of the state, keeping it alive until the link is cut or the
    // document is destroyed.
    link.connection = QObject::connect(document, &DocumentDetail::cleanChanged, state.data(),
                                       [state](bool clean) { state->setModified(!clean); });
    return link;
}

bool inBackground(const QSharedPointer<OFDDocBodyState>& state)
{
    return state && state->state() == OFDDocBodyState::kOpen;
}

// The state stays registered, now closed and unmodified.
void close(const QSharedPointer<OFDDocBodyState>& state)
{
    if (!state)
        return;
    state->setState(OFDDocBodyState::kClose);
    state->setModified(false);
}

} // namespace OFDDocBodyRegistration

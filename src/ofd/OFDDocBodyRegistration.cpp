#include "ofd/OFDDocBodyRegistration.h"

#include "document/DocumentDetail.h"
#include "ofd/OFDDocBodyState.h"

using nsKestrum::IOFDDocBody;
using nsKestrum::IOFDDocBodyManager;
using nsKestrum::IPDFIterator;
using nsKestrum::IPDFReadOnlyCollection;
using nsKestrum::PdfAutoPtr;

namespace OFDDocBodyRegistration {

bool registerBodies(nsKestrum::IPDFDocument* document, const BodyId& idOf, PdfAutoPtr<IOFDDocBody>* first,
                    bool background)
{
    first->reset();
    const PdfAutoPtr<IOFDDocBodyManager> manager(document->GetDocBodyManager());
    const PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>> bodies(manager ? manager->GetDocBodies() : nullptr);
    const PdfAutoPtr<IPDFIterator<IOFDDocBody*>> it(bodies ? bodies->Begin() : nullptr);
    if (!it)
        return false;
    OFDDocBodyStateManager* states = OFDDocBodyStateManager::instance();
    bool firstMet = false;
    while (it->MoveNext()) {
        const PdfAutoPtr<IOFDDocBody> body(it->Current());
        if (!body)
            continue;
        auto state = QSharedPointer<OFDDocBodyState>::create();
        states->insert(idOf(body), state);
        if (!firstMet) {
            *first = body;
            state->setState(background ? OFDDocBodyState::kOpen : OFDDocBodyState::kActive);
            firstMet = true;
        } else {
            state->setState(OFDDocBodyState::kClose);
        }
    }
    return true;
}

QMetaObject::Connection follow(const QString& id, DocumentDetail* document)
{
    OFDDocBodyStateManager* states = OFDDocBodyStateManager::instance();
    if (id.isEmpty() || !states->contains(id))
        return {};
    const QSharedPointer<OFDDocBodyState> state = states->docBodyState(id);
    return QObject::connect(document, &DocumentDetail::cleanChanged, state.data(),
                            [state](bool clean) { state->setModified(!clean); });
}

bool inBackground(const QString& id)
{
    const QSharedPointer<OFDDocBodyState> state = OFDDocBodyStateManager::instance()->docBodyState(id);
    return state && state->state() == OFDDocBodyState::kOpen;
}

void close(const QString& id)
{
    OFDDocBodyStateManager* states = OFDDocBodyStateManager::instance();
    if (!states->contains(id))
        return;
    const QSharedPointer<OFDDocBodyState> state = states->docBodyState(id);
    state->setState(OFDDocBodyState::kClose);
    state->setModified(false);
}

} // namespace OFDDocBodyRegistration

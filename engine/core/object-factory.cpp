/*
 * Makes new engine objects for one document. Each method takes the document's recursive mutex,
 * answers null unless the document is open, and allocates without throwing, so null can also mean
 * that memory ran out. Arguments are checked before the lock because that needs no document state.
 */
#include "object-factory.h"

#include "actions.h"
#include "annot-fonts.h"
#include "appearance-stream.h"
#include "attachments.h"
#include "images.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace kestrum {

nsKestrum::IPDFImageSource* ObjectFactory::CreateImage()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->isOpen())
        return nullptr;
    // Image sources get the shared factory core, not the document core that actions, forms and
    // attachments hold.
    return new (std::nothrow) ImageSource(m_core->factory);
}

nsKestrum::IPDFAction* ObjectFactory::CreateAction(int type)
{
    if (type < 0 || type > 2)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->isOpen())
        return nullptr;
    ActionEntry entry;
    entry.type = type;
    return new (std::nothrow) Action(m_core, entry);
}

nsKestrum::IPDFFontManager* ObjectFactory::GetFontManager()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->isOpen())
        return nullptr;
    return new (std::nothrow) FontManager();
}

nsKestrum::IPDFAPStream* ObjectFactory::CreateForm(nsKestrum::PdfRectF bbox)
{
    // Rejects NaN, infinities and coordinates beyond a million either way.
    for (float v : {bbox.left, bbox.right, bbox.bottom, bbox.top})
        if (!std::isfinite(v) || std::fabs(v) > 1e6f)
            return nullptr;
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->isOpen())
        return nullptr;
    // Corners may come in either order: left 10 and right 2 give a box from 2 to 10.
    const fz_rect box = fz_make_rect(std::min(bbox.left, bbox.right), std::min(bbox.bottom, bbox.top),
                                     std::max(bbox.left, bbox.right), std::max(bbox.bottom, bbox.top));
    return new (std::nothrow) DrawnForm(m_core, box);
}

nsKestrum::IPDFAttachedFile* ObjectFactory::CreateAttachedFile()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->isOpen() || !m_core->backend->hasAttachmentList())
        return nullptr;
    return new (std::nothrow) AttachmentObject(m_core);
}

} // namespace kestrum

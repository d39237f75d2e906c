#include "object-factory.h"

#include "actions.h"
#include "images.h"

#include <new>

namespace kestrum {

nsKestrum::IPDFImageSource* ObjectFactory::CreateImage()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->isOpen())
        return nullptr;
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

} // namespace kestrum

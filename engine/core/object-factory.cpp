#include "object-factory.h"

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

} // namespace kestrum

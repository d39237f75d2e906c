/*
 * Small reference-counted values that the engine reads through its interfaces. Strings, colours
 * and path items get their content in the constructor and keep it unchanged, so a pointer from
 * GetData() stays good for as long as its object lives; a destination is filled through setters
 * first. Getters that return another interface object add a reference, which the caller has to
 * release.
 */
#include "document/PdfValueObjects.h"

#include <algorithm>

using nsKestrum::GUID;

namespace nsPdfProtocol {

CPdfByteString_Realize::CPdfByteString_Realize(const QByteArray& bytes) : m_bytes(bytes) {}

bool CPdfByteString_Realize::QueryInterface(const GUID&, void**) { return false; }

// QByteArray keeps a zero byte after its data.
const char* CPdfByteString_Realize::GetData() { return m_bytes.constData(); }

int CPdfByteString_Realize::GetLength() { return m_bytes.size(); }

CPdfWideString_Realize::CPdfWideString_Realize(const QVector<uint>& characters)
{
    // The terminator takes one place more: two characters are stored as three entries and
    // GetLength() answers 2; an empty string holds just the 0.
    m_characters.reserve(characters.size() + 1);
    for (uint c : characters)
        m_characters.append(c);
    m_characters.append(0);
}

bool CPdfWideString_Realize::QueryInterface(const GUID&, void**) { return false; }

const uint32_t* CPdfWideString_Realize::GetData() { return m_characters.constData(); }

int CPdfWideString_Realize::GetLength() { return m_characters.size() - 1; }

CPdfColorSpace::CPdfColorSpace(int kind, int64_t componentCount) : m_kind(kind), m_componentCount(componentCount)
{
}

bool CPdfColorSpace::QueryInterface(const GUID&, void**) { return false; }

int CPdfColorSpace::GetKind() { return m_kind; }

int64_t CPdfColorSpace::GetComponentCount() { return m_componentCount; }

int CPdfColorSpace::Reserved1() { return 0; }

int CPdfColorSpace::Reserved2() { return 0; }

CPdfColor::CPdfColor(nsKestrum::PdfAutoPtr<nsKestrum::IPDFColorSpace> space, QVector<float> components)
    : m_space(std::move(space)), m_components(std::move(components))
{
}

bool CPdfColor::QueryInterface(const GUID&, void**) { return false; }

nsKestrum::IPDFColorSpace* CPdfColor::GetColorSpace()
{
    // Without this reference, the caller's release would use up the one m_space holds. The answer
    // is null when there is no colour space.
    if (m_space)
        m_space->AddRef();
    return m_space.get();
}

// The clone shares the colour space under a reference of its own, and the caller takes over the
// new object.
nsKestrum::IPDFColor* CPdfColor::Clone() { return new CPdfColor(m_space, m_components); }

int CPdfColor::GetComponentCount() { return m_components.size(); }

bool CPdfColor::GetComponents(float* out)
{
    if (!out)
        return false;
    // out needs room for GetComponentCount() floats; no size is passed to check against.
    std::copy(m_components.cbegin(), m_components.cend(), out);
    return true;
}

CPdfPathItems_Realize::CPdfPathItems_Realize(QVector<PdfPathItem> items) : m_items(std::move(items)) {}

bool CPdfPathItems_Realize::QueryInterface(const GUID&, void**) { return false; }

int CPdfPathItems_Realize::GetCount() { return m_items.size(); }

nsKestrum::TPDFPoint<float> CPdfPathItems_Realize::GetPoint(int index)
{
    // A real point can be {0, 0} as well, so loop up to GetCount() instead of watching for that
    // answer.
    if (index < 0 || index >= m_items.size())
        return {0.0f, 0.0f};
    const PdfPathItem& item = m_items.at(index);
    return {item.x, item.y};
}

int CPdfPathItems_Realize::GetType(int index)
{
    if (index < 0 || index >= m_items.size())
        return 0;
    return m_items.at(index).type;
}

bool CPdfDestination::QueryInterface(const GUID&, void**) { return false; }

nsKestrum::IPDFByteString* CPdfDestination::GetName()
{
    if (m_name)
        m_name->AddRef();
    return m_name.get();
}

int CPdfDestination::GetFitType() { return m_fitType; }

int64_t CPdfDestination::GetPageIndex() { return m_pageIndex; }

float CPdfDestination::GetLeft() { return m_left; }

float CPdfDestination::GetTop() { return m_top; }

float CPdfDestination::GetRight() { return m_right; }

float CPdfDestination::GetBottom() { return m_bottom; }

float CPdfDestination::GetZoom() { return m_zoom; }

} // namespace nsPdfProtocol

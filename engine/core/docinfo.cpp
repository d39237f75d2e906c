/*
 * Passes document information between the caller's string objects and the format model. Text and
 * date fields go through one shared read and one shared write, with small helpers around them for
 * the string conversion. Custom entries are reached by index, and the index is checked in the same
 * model call that uses it. When the model cannot be reached, getters give empty strings or 0 and
 * setters change nothing.
 */
#include "docinfo.h"

#include "strings.h"

namespace kestrum {

std::string DocInfo::read(InfoField field)
{
    std::string value;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { value = model.info(ctx, field); });
    return value;
}

void DocInfo::write(InfoField field, const std::string& value)
{
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { model.setInfo(ctx, field, value); });
}

nsKestrum::IPDFWideString* DocInfo::wide(InfoField field) { return newWideString(read(field)); }

nsKestrum::IPDFByteString* DocInfo::bytes(InfoField field) { return newByteString(read(field)); }

// The caller's string is read before write enters the model call.
void DocInfo::setWide(InfoField field, nsKestrum::IPDFWideString* value) { write(field, readWide(value)); }

void DocInfo::setBytes(InfoField field, nsKestrum::IPDFByteString* value) { write(field, readBytes(value)); }

int DocInfo::GetFileVersion()
{
    int version = 0;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { version = model.fileVersion(ctx); });
    return version;
}

int DocInfo::GetCustomDataCount()
{
    int count = 0;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { count = model.customDataCount(ctx); });
    return count;
}

nsKestrum::IPDFWideString* DocInfo::GetCustomDataName(int index)
{
    std::string name;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        // An index out of range leaves the name empty, so the caller gets an empty string and not
        // null.
        if (index >= 0 && index < model.customDataCount(ctx))
            name = model.customDataName(ctx, index);
    });
    return newWideString(name);
}

nsKestrum::IPDFWideString* DocInfo::GetCustomDataValue(int index)
{
    std::string value;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        if (index >= 0 && index < model.customDataCount(ctx))
            value = model.customDataValue(ctx, index);
    });
    return newWideString(value);
}

void DocInfo::SetCustomData(int index, nsKestrum::IPDFWideString* value, nsKestrum::IPDFWideString* name)
{
    const std::string v = readWide(value);
    const std::string n = readWide(name);
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        // An index equal to the count is let through as well: with 3 entries, 0 to 2 address
        // existing ones and 3 is the place just past the end. 4 or -1 does nothing.
        if (index >= 0 && index <= model.customDataCount(ctx))
            model.setCustomData(ctx, index, v, n);
    });
}

void DocInfo::RemoveCustomData(int index)
{
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        if (index >= 0 && index < model.customDataCount(ctx))
            model.removeCustomData(ctx, index);
    });
}

} // namespace kestrum

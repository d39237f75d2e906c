#include "docinfo.h"

#include "strings.h"

namespace kestrum {

bool DocInfo::withModel(const std::function<void(DocumentBackend&, fz_context*)>& f)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->isOpen())
        return false;
    fz_context* ctx = m_core->context();
    if (!ctx)
        return false;
    try {
        f(*m_core->backend, ctx);
        return true;
    } catch (...) {
        return false;
    }
}

std::string DocInfo::read(InfoField field)
{
    std::string value;
    withModel([&](DocumentBackend& model, fz_context* ctx) { value = model.info(ctx, field); });
    return value;
}

void DocInfo::write(InfoField field, const std::string& value)
{
    withModel([&](DocumentBackend& model, fz_context* ctx) { model.setInfo(ctx, field, value); });
}

nsKestrum::IPDFWideString* DocInfo::wide(InfoField field) { return newWideString(read(field)); }

nsKestrum::IPDFByteString* DocInfo::bytes(InfoField field) { return newByteString(read(field)); }

void DocInfo::setWide(InfoField field, nsKestrum::IPDFWideString* value) { write(field, readWide(value)); }

void DocInfo::setBytes(InfoField field, nsKestrum::IPDFByteString* value) { write(field, readBytes(value)); }

int DocInfo::GetFileVersion()
{
    int version = 0;
    withModel([&](DocumentBackend& model, fz_context* ctx) { version = model.fileVersion(ctx); });
    return version;
}

int DocInfo::GetCustomDataCount()
{
    int count = 0;
    withModel([&](DocumentBackend& model, fz_context* ctx) { count = model.customDataCount(ctx); });
    return count;
}

nsKestrum::IPDFWideString* DocInfo::GetCustomDataName(int index)
{
    std::string name;
    withModel([&](DocumentBackend& model, fz_context* ctx) {
        if (index >= 0 && index < model.customDataCount(ctx))
            name = model.customDataName(ctx, index);
    });
    return newWideString(name);
}

nsKestrum::IPDFWideString* DocInfo::GetCustomDataValue(int index)
{
    std::string value;
    withModel([&](DocumentBackend& model, fz_context* ctx) {
        if (index >= 0 && index < model.customDataCount(ctx))
            value = model.customDataValue(ctx, index);
    });
    return newWideString(value);
}

void DocInfo::SetCustomData(int index, nsKestrum::IPDFWideString* value, nsKestrum::IPDFWideString* name)
{
    const std::string v = readWide(value);
    const std::string n = readWide(name);
    withModel([&](DocumentBackend& model, fz_context* ctx) {
        if (index >= 0 && index <= model.customDataCount(ctx))
            model.setCustomData(ctx, index, v, n);
    });
}

void DocInfo::RemoveCustomData(int index)
{
    withModel([&](DocumentBackend& model, fz_context* ctx) {
        if (index >= 0 && index < model.customDataCount(ctx))
            model.removeCustomData(ctx, index);
    });
}

} // namespace kestrum

/*
 * Wraps MuPDF's zip writer: the constructor opens it, add copies the data into a temporary buffer
 * and writes it as one entry, and close finishes the archive. The destructor only frees the
 * writer, so close must come after the last add for the archive to be complete.
 */
#include "zip-package.h"

#include "core/fz-holders.h"

namespace kestrum::exporting {

ZipPackage::ZipPackage(fz_context* ctx, const std::string& path) : m_ctx(ctx), m_zip(nullptr)
{
    m_zip = fzCall(ctx, [&] { return fz_new_zip_writer(ctx, path.c_str()); });
}

ZipPackage::~ZipPackage()
{
    if (m_zip)
        fz_drop_zip_writer(m_ctx, m_zip);
}

void ZipPackage::add(const std::string& name, const std::string& data, bool compress)
{
    fz_context* ctx = m_ctx;
    LocalBuffer buffer(ctx, fzCall(ctx, [&] {
        return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    }));
    fz_buffer* b = buffer.get();
    fz_zip_writer* zip = m_zip;
    fzCall(ctx, [&] { fz_write_zip_entry(ctx, zip, name.c_str(), b, compress ? 1 : 0); });
}

void ZipPackage::close()
{
    fz_context* ctx = m_ctx;
    fz_zip_writer* zip = m_zip;
    fzCall(ctx, [&] { fz_close_zip_writer(ctx, zip); });
}

} // namespace kestrum::exporting

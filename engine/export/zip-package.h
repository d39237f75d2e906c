// A ZIP package written entry by entry into a file.
#pragma once

#include <mupdf/fitz.h>

#include <string>

namespace kestrum::exporting {

class ZipPackage {
public:
    // Throws as MuPDF does when the file cannot be made.
    ZipPackage(fz_context* ctx, const std::string& path);
    ~ZipPackage();
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;

    // Adds an entry; stored as it is unless compress.
    void add(const std::string& name, const std::string& data, bool compress = true);
    // Writes the directory and closes the file; throws when it cannot.
    void close();

private:
    fz_context* m_ctx;
    fz_zip_writer* m_zip;
};

} // namespace kestrum::exporting

// An output file written under a temporary name beside its place and renamed when complete, so
// that a failed or cancelled export leaves nothing behind.
#pragma once

#include <string>

namespace kestrum::exporting {

class StagedFile {
public:
    // Reserves the temporary file; throws ExportError when the folder cannot be written.
    explicit StagedFile(const std::string& target);
    // Removes the temporary file unless it was committed.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const std::string& path() const { return m_staged; }
    // Puts the written file in its place; throws ExportError when it cannot.
    void commit();

private:
    std::string m_target;
    std::string m_staged;
    bool m_committed = false;
};

} // namespace kestrum::exporting

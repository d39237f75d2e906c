// An output file written in a staging folder beside its place and moved there when complete, so
// that a failed or cancelled export leaves nothing behind.
//
// The staging folder (".export-staging-" and six characters) is locked while its export runs.
// Staging folders that no running export holds, left by one that was killed, are removed when the
// next export stages a file in the same folder.
#pragma once

#include <string>

namespace kestrum::exporting {

class StagedFile {
public:
    // Reserves the staging folder; throws ExportError when the folder cannot be written.
    explicit StagedFile(const std::string& target);
    // Removes the staged file and its folder unless it was committed.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Where the writer writes: a name in the staging folder, no file yet.
    const std::string& path() const { return m_staged; }
    // Puts the written file in its place; throws ExportError when it cannot.
    void commit();

    // Removes the staging folders in folder that no running export holds.
    static void removeLeftovers(const std::string& folder);

private:
    void release();

    std::string m_target;
    std::string m_folder;
    std::string m_staged;
    int m_lock = -1;
    bool m_committed = false;
};

} // namespace kestrum::exporting

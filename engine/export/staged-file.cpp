#include "staged-file.h"

#include "export-source.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrum::exporting {

StagedFile::StagedFile(const std::string& target) : m_target(target)
{
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty())
        throw ExportError("the output file has no name");
    std::string pattern = folder + "/." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0)
        throw ExportError("the output folder cannot be written");
    // The finished file gets the permissions of a file made normally, not those of a temporary one.
    ::fchmod(fd, 0644);
    ::close(fd);
    m_staged = buffer.data();
}

StagedFile::~StagedFile()
{
    if (!m_committed)
        ::unlink(m_staged.c_str());
}

void StagedFile::commit()
{
    if (std::rename(m_staged.c_str(), m_target.c_str()) != 0)
        throw ExportError("the output file cannot be put in its place");
    m_committed = true;
}

} // namespace kestrum::exporting

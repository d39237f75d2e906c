/*
 * Gives a writer a private, locked folder next to the target and moves the finished file into
 * place by a rename. Construction first clears abandoned staging folders, then makes and locks its
 * own; the writer fills path(), commit() renames, and destruction removes what is left. An flock
 * on the open folder separates a live export from a dead one, since the system releases it when
 * the process ends. A lock follows the open folder and not its name, so the name is checked again
 * after locking.
 */
#include "staged-file.h"

#include "export-source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrum::exporting {

namespace {

constexpr char kPrefix[] = ".export-staging-";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;
constexpr size_t kRandomLength = 6;

// Accepts exactly the prefix and six letters or digits, the form mkdtemp makes, so that clean-up
// leaves other entries in the user's folder alone.
bool isStagingName(const char* name)
{
    const size_t length = std::strlen(name);
    if (length != kPrefixLength + kRandomLength || std::strncmp(name, kPrefix, kPrefixLength) != 0)
        return false;
    for (size_t i = kPrefixLength; i < length; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

// Whether name in the folder open as parent still is the directory open as fd.
bool stillNames(int parent, const char* name, int fd)
{
    struct stat opened {};
    struct stat named {};
    // Inode and device together identify a folder. The open descriptor keeps the inode from being
    // reused, so a new folder under the same name compares as different.
    return ::fstat(fd, &opened) == 0 && ::fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) == 0
        && opened.st_ino == named.st_ino && opened.st_dev == named.st_dev;
}

// Empties the staging folder open as fd (files only: writers make no folders) and removes it.
void removeStagingFolder(int parent, const char* name, int fd)
{
    // closedir closes the descriptor it was given, so the listing gets a duplicate. The caller's
    // fd stays open and keeps the lock.
    const int listing = ::dup(fd);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    // Names are collected before anything is deleted, because removing entries during readdir may
    // disturb the listing.
    std::vector<std::string> files;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            files.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& file : files)
        ::unlinkat(fd, file.c_str(), 0);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

} // namespace

void StagedFile::removeLeftovers(const std::string& folder)
{
    // Clean-up is best effort: a folder that cannot be opened or emptied is passed over without an
    // error, so it does not stop the export.
    const int parent = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return;
    std::vector<std::string> names;
    if (DIR* dir = ::fdopendir(::dup(parent))) {
        while (const dirent* entry = ::readdir(dir)) {
            if (isStagingName(entry->d_name))
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    }
    for (const std::string& name : names) {
        // O_NOFOLLOW refuses a symbolic link with a staging name, so clean-up does not delete
        // files in the folder it points to.
        const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        // Only this user's folders, and only those whose export no longer runs.
        if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && stillNames(parent, name.c_str(), fd))
            removeStagingFolder(parent, name.c_str(), fd);
        ::close(fd);
    }
    ::close(parent);
}

StagedFile::StagedFile(const std::string& target) : m_target(target)
{
    const size_t slash = target.find_last_of('/');
    // For "out/report.pdf" the folder is "out" and the name "report.pdf"; a target without a slash
    // is staged in the current folder.
    const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty())
        throw ExportError("the output file has no name");
    removeLeftovers(folder);
    for (int attempt = 0; attempt < 3 && m_folder.empty(); ++attempt) {
        std::string pattern = folder + "/" + kPrefix + std::string(kRandomLength, 'X');
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer that ends
        // in NUL.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data()))
            throw ExportError("the output folder cannot be written");
        const int fd = ::open(buffer.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Held until the folder is gone. Another export that cleaned up between the making and
        // the lock took the folder away: make another. Where locks are not to be had the folder
        // goes unlocked, and no clean-up takes it.
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if ((!locked && errno == EWOULDBLOCK) || (locked && !stillNames(AT_FDCWD, buffer.data(), fd))) {
            ::close(fd);
            continue;
        }
        // Lock and folder are set together, so a constructor that throws leaves no descriptor
        // behind for the destructor, which would not run.
        m_lock = fd;
        m_folder = buffer.data();
    }
    if (m_folder.empty())
        throw ExportError("the output folder cannot be written");
    m_staged = m_folder + "/" + name;
}

StagedFile::~StagedFile()
{
    if (!m_committed)
        ::unlink(m_staged.c_str());
    release();
}

void StagedFile::release()
{
    // The folder goes before the lock is released, so no other export finds it unlocked in
    // between. rmdir removes only an empty folder, which is why the staged file has to be moved or
    // deleted first.
    if (!m_folder.empty())
        ::rmdir(m_folder.c_str());
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
}

void StagedFile::commit()
{
    // The staging folder lies inside the target's folder, so this is normally a rename within one
    // file system, which replaces an existing file in a single step. If it fails, m_committed
    // stays false and the destructor deletes the staged file.
    if (std::rename(m_staged.c_str(), m_target.c_str()) != 0)
        throw ExportError("the output file cannot be put in its place");
    m_committed = true;
}

} // namespace kestrum::exporting

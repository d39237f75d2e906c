// The modes of what the program keeps in the user's folders.
#pragma once

#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include <sys/stat.h>

namespace usermodes {

// The program's folders under home and everything in them that is open to anyone but the
// user: each entry "<mode in octal> <path>". Folders must be 0700, files 0600.
inline QStringList openToOthers(const QString& home)
{
    QStringList found;
    const auto check = [&found](const QString& path) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return;
        const mode_t wanted = S_ISDIR(st.st_mode) ? 0700 : 0600;
        if ((st.st_mode & 07777) != wanted)
            found << QString::number(st.st_mode & 07777, 8) + QLatin1Char(' ') + path;
    };
    for (const char* root : {"/.config/lexvane", "/.cache/lexvane", "/.local/share/lexvane"}) {
        const QString folder = home + QLatin1String(root);
        if (!QFile::exists(folder))
            continue;
        check(folder);
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            check(it.next());
    }
    return found;
}

} // namespace usermodes

#include "document/StagedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>

StagedFile::StagedFile(const QString& target) : m_target(target)
{
    const QFileInfo info(target);
    if (info.isSymLink() && !info.canonicalFilePath().isEmpty())
        m_target = info.canonicalFilePath();
    // A target that exists must be a file the user may write.
    const QFileInfo existing(m_target);
    if (existing.exists() && (!existing.isFile() || !existing.isWritable()))
        return;

    // Made like any new file (the process's default permissions), under a name no one has.
    for (int attempt = 0; attempt < 3 && m_path.isEmpty(); ++attempt) {
        const QString candidate =
            m_target + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral(".part");
        QFile staged(candidate);
        if (staged.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            m_path = candidate;
    }
}

StagedFile::~StagedFile()
{
    if (!m_committed && !m_path.isEmpty())
        QFile::remove(m_path);
}

bool StagedFile::copyFrom(const QString& source)
{
    if (m_path.isEmpty())
        return false;
    QFile in(source);
    QFile out(m_path);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    char buffer[64 * 1024];
    while (!in.atEnd()) {
        const qint64 n = in.read(buffer, sizeof(buffer));
        if (n < 0 || out.write(buffer, n) != n)
            return false;
    }
    return in.error() == QFileDevice::NoError && out.flush();
}

bool StagedFile::commit()
{
    if (m_path.isEmpty() || m_committed)
        return false;
    if (QFileInfo::exists(m_target))
        QFile::setPermissions(m_path, QFile::permissions(m_target));
    // rename(2) replaces an existing target in one step.
    if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(m_target).constData()) != 0)
        return false;
    m_committed = true;
    return true;
}

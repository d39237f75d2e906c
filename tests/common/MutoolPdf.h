// PDF files made and read with mutool, for tests that need another reader's bytes.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace mutoolpdf {

inline QString mutool() { return QStandardPaths::findExecutable(QStringLiteral("mutool")); }

// Runs mutool with the arguments; false when it fails. *output gets what it printed.
inline bool run(const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(mutool(), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // Said, so that a failing run shows why the other reader failed.
        qWarning("mutool %s failed: %s, exit code %d: %s", qPrintable(arguments.join(QLatin1Char(' '))),
                 qPrintable(process.errorString()), process.exitCode(), process.readAllStandardError().constData());
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// pdf written by mutool with a classic trailer, encrypted with method ("rc4-40", "rc4-128",
// "aes-128"), an empty user password and the owner password "owner"; its streams compressed
// when compress. Empty when mutool fails; its files go into folder.
inline QByteArray encrypted(const QString& folder, const QByteArray& pdf, const QString& method, bool compress)
{
    const QString in = QDir(folder).filePath(QStringLiteral("plain.pdf"));
    const QString out = QDir(folder).filePath(QStringLiteral("encrypted.pdf"));
    QFile file(in);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        return QByteArray();
    file.close();
    QStringList arguments{QStringLiteral("clean"), QStringLiteral("-E"), method, QStringLiteral("-O"),
                          QStringLiteral("owner")};
    if (compress)
        arguments << QStringLiteral("-z");
    if (!run(arguments << in << out))
        return QByteArray();
    QFile written(out);
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
}

// The object at path of the file (as "trailer/ID"), as mutool shows it; empty when it fails.
inline QByteArray show(const QString& file, const QString& path)
{
    QByteArray output;
    return run({QStringLiteral("show"), file, path}, &output) ? output.trimmed() : QByteArray();
}

// The bytes of a PDF string as mutool shows it: in hexadecimal ("<4142>") or, when most of
// its bytes are printable, as a literal ("(AB\001)"). Empty when it is neither.
inline QByteArray stringBytes(const QByteArray& shown)
{
    QByteArray bytes;
    if (shown.startsWith('<') && shown.endsWith('>') && !shown.startsWith("<<")) {
        QByteArray digits = shown.mid(1, shown.size() - 2).simplified().replace(' ', QByteArray());
        if (digits.size() % 2)
            digits += '0';
        return QByteArray::fromHex(digits);
    }
    if (!shown.startsWith('(') || !shown.endsWith(')'))
        return bytes;
    const QByteArray body = shown.mid(1, shown.size() - 2);
    for (int i = 0; i < body.size(); ++i) {
        if (body[i] != '\\') {
            bytes += body[i];
            continue;
        }
        if (++i == body.size())
            break;
        const char c = body[i];
        if (c >= '0' && c <= '7') {
            int value = 0;
            for (int n = 0; n < 3 && i < body.size() && body[i] >= '0' && body[i] <= '7'; ++n, ++i)
                value = value * 8 + (body[i] - '0');
            --i;
            bytes += char(value & 0xff);
        } else if (c == '\n') {
            // A line continued.
        } else {
            static const QByteArray from("nrtbf"), to("\n\r\t\b\f");
            const int at = from.indexOf(c);
            bytes += at >= 0 ? to[at] : c;
        }
    }
    return bytes;
}

// The bytes of the string at path of the file (as "trailer/ID/0"); empty when mutool fails or
// shows no string there.
inline QByteArray string(const QString& file, const QString& path)
{
    return stringBytes(show(file, path));
}

// The text of the file's pages as mutool reads it with password; empty when it fails.
inline QByteArray text(const QString& file, const QString& password = QString())
{
    QStringList arguments{QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("txt")};
    if (!password.isEmpty())
        arguments << QStringLiteral("-p") << password;
    QByteArray output;
    return run(arguments << file, &output) ? output : QByteArray();
}

} // namespace mutoolpdf

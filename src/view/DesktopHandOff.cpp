/*
 * Checks what a document asks to open, puts a question to the user and then starts the desktop's
 * handler. Addresses and linked files go through LinkTargetPolicy first, and a refusal ends in a
 * message without a question. Attachments take another path: mayRun decides whether a question is
 * needed, and the rest open at once.
 */
#include "view/DesktopHandOff.h"

#include "view/LinkTargetPolicy.h"
#include "widgets/MessageBoxes.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>
#include <QProcess>
#include <QTimer>

namespace {

// Free functions have no translation context of their own, so the texts are looked up under
// DocumentMainView; a text not found there is shown as written.
QString tr(const char* text)
{
    return QCoreApplication::translate("DocumentMainView", text);
}

bool agreed(const QString& question)
{
    // Only an explicit yes counts; any other result of the box is a refusal.
    return WarningMessageBox::question(tr("QuorvelOFD"), question, tr("否(N)"), tr("是(Y)"), nullptr)
        == MessageBoxBase::Yes;
}

// The local file, or empty after telling the user that it is refused.
QString allowedFile(const QString& path, const QString& documentFolder)
{
    const QString file = LinkTargetPolicy::mediaFile(path, documentFolder);
    if (file.isEmpty())
        TipMessageBox::information(tr("此多媒体文件可能是程序或脚本，已阻止打开：") + QLatin1Char('\n') + path);
    return file;
}

// The desktop opener with the file as its one argument, detached from this process.
void startOpener(const QString& file)
{
    // The delay lets the calling handler return before the opener starts. The lambda holds its own
    // copy of the name, since the reference may be gone by then. The name travels as one list
    // element, so spaces or quotes in it don't split it.
    QTimer::singleShot(10, qApp, [file] { QProcess::startDetached(QStringLiteral("xdg-open"), {file}); });
}

} // namespace

namespace DesktopHandOff {

void openWebAddress(const QString& address)
{
    const QUrl url = LinkTargetPolicy::webAddress(address);
    if (!url.isValid()) {
        TipMessageBox::information(tr("此文档链接的地址不是网页或邮件地址，已阻止打开：") + QLatin1Char('\n') + address);
        return;
    }
    // The question shows the checked address, the same one that is opened later, in encoded form:
    // a host with non-ASCII letters appears in its ASCII spelling.
    const QString text = tr("此文档正尝试连接到该网站：") + QLatin1Char('\n') + url.toString(QUrl::FullyEncoded)
        + QLatin1Char('\n') + tr("您是否要打开该网页？");
    if (!agreed(text))
        return;
    QTimer::singleShot(10, qApp, [url] { QDesktopServices::openUrl(url); });
}

void playMedia(const QString& path, const QString& documentFolder)
{
    const QString file = allowedFile(path, documentFolder);
    // The order matters: a refused file has already been reported, so the question must not
    // follow.
    if (file.isEmpty() || !agreed(tr("多媒体内容已打开，您是否要播放该内容？")))
        return;
    startOpener(file);
}

void openFile(const QString& path, const QString& documentFolder)
{
    const QString file = allowedFile(path, documentFolder);
    if (file.isEmpty())
        return;
    // Shows the file that the policy returned, not the path as the document wrote it, so the user
    // agrees to what is really opened.
    const QString text = tr("此文档正尝试打开该文件：") + QLatin1Char('\n') + file + QLatin1Char('\n')
        + tr("您是否要打开该文件？");
    if (agreed(text))
        startOpener(file);
}

// Three tests run from cheap to costly, and one match is enough: the suffix or execute permission,
// the leading bytes, then the MIME type.
bool mayRun(const QString& file)
{
    static const QStringList suffixes = {
        QStringLiteral("desktop"), QStringLiteral("sh"), QStringLiteral("bash"), QStringLiteral("zsh"),
        QStringLiteral("csh"), QStringLiteral("ksh"), QStringLiteral("py"), QStringLiteral("pl"),
        QStringLiteral("rb"), QStringLiteral("js"), QStringLiteral("jar"), QStringLiteral("run"),
        QStringLiteral("bin"), QStringLiteral("appimage"), QStringLiteral("exe"), QStringLiteral("com"),
        QStringLiteral("bat"), QStringLiteral("cmd"), QStringLiteral("msi"), QStringLiteral("vbs"),
        QStringLiteral("ps1"), QStringLiteral("deb"), QStringLiteral("rpm"), QStringLiteral("so"),
    };
    const QFileInfo info(file);
    // Only the part after the last dot counts, in lower case: "Setup.EXE" gives "exe" and
    // "notes.txt.sh" gives "sh".
    if (suffixes.contains(info.suffix().toLower()) || info.isExecutable())
        return true;
    QFile f(file);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray head = f.read(4);
        // Finds scripts and ELF programs whatever their name. The literal is in two pieces because
        // E is a hex digit and would otherwise be read as part of the \x7f escape.
        if (head.startsWith("#!") || head == QByteArray("\x7f" "ELF", 4))
            return true;
    }
    static const QStringList kinds = {
        QStringLiteral("application/x-executable"), QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-shellscript"), QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-ms-dos-executable"), QStringLiteral("application/x-msdownload"),
        QStringLiteral("text/x-python"), QStringLiteral("application/x-perl"), QStringLiteral("application/javascript"),
    };
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    for (const QString& kind : kinds)
        if (type.inherits(kind))
            return true;
    return false;
}

void openAttachment(const QString& file)
{
    if (mayRun(file)) {
        const QString text = tr("此附件可能是程序或脚本，打开后可能在您的计算机上运行：") + QLatin1Char('\n') + file
            + QLatin1Char('\n') + tr("您是否仍要打开该附件？");
        if (!agreed(text))
            return;
    }
    // fromLocalFile keeps characters such as # and ? as part of the path, where parsing the name
    // as a URL would cut it there.
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

} // namespace DesktopHandOff

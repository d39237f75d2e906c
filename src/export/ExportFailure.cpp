/*
 * Turns the reason for a failed conversion into text for the user. The trimmed reason is looked up
 * in a fixed table of engine sentences; without a match it is either shown as it came or replaced
 * by a general message. The result is never empty unless a translation is.
 */
#include "export/ExportFailure.h"

#include <QCoreApplication>

namespace {

// engine is the key to compare with; shown is the untranslated source text. QT_TRANSLATE_NOOP only
// marks it for extraction, so the translation happens at each call and follows the language
// installed then. The context "ExportFailure" must be the same in both places.
struct Reason {
    const char* engine;
    const char* shown;
};

// The engine's reasons for a failed conversion.
const Reason kReasons[] = {
    {"the export was cancelled", QT_TRANSLATE_NOOP("ExportFailure", "转换已取消")},
    {"the source file cannot be read", QT_TRANSLATE_NOOP("ExportFailure", "无法读取源文件")},
    {"the source file cannot be opened", QT_TRANSLATE_NOOP("ExportFailure", "无法打开源文件")},
    {"the source file is damaged", QT_TRANSLATE_NOOP("ExportFailure", "源文件已损坏")},
    {"the source file is protected by a password", QT_TRANSLATE_NOOP("ExportFailure", "源文件受密码保护，无法转换")},
    {"the source file's encryption is not supported", QT_TRANSLATE_NOOP("ExportFailure", "不支持源文件的加密方式")},
    {"the source file has no pages", QT_TRANSLATE_NOOP("ExportFailure", "源文件没有页面")},
    {"the source file is empty", QT_TRANSLATE_NOOP("ExportFailure", "源文件为空")},
    {"the source file is too large", QT_TRANSLATE_NOOP("ExportFailure", "源文件过大")},
    {"a page of the source file cannot be read", QT_TRANSLATE_NOOP("ExportFailure", "无法读取源文件中的页面")},
    {"a page of the source file has no area", QT_TRANSLATE_NOOP("ExportFailure", "源文件中有页面的大小为零")},
    {"a page picture cannot be encoded", QT_TRANSLATE_NOOP("ExportFailure", "无法生成页面图像")},
    {"the output folder cannot be written", QT_TRANSLATE_NOOP("ExportFailure", "无法写入输出文件夹")},
    {"the output file has no name", QT_TRANSLATE_NOOP("ExportFailure", "输出文件没有名称")},
    {"the output file cannot be put in its place", QT_TRANSLATE_NOOP("ExportFailure", "无法将输出文件放到目标位置")},
    {"no source file was set", QT_TRANSLATE_NOOP("ExportFailure", "没有指定源文件")},
    {"no output file was given", QT_TRANSLATE_NOOP("ExportFailure", "没有指定输出文件")},
    {"out of memory", QT_TRANSLATE_NOOP("ExportFailure", "内存不足")},
    {"the disk is full", QT_TRANSLATE_NOOP("ExportFailure", "磁盘空间不足")},
    {"the file system is read-only", QT_TRANSLATE_NOOP("ExportFailure", "文件系统为只读")},
    {"permission was denied", QT_TRANSLATE_NOOP("ExportFailure", "没有访问权限")},
    {"the file was not found", QT_TRANSLATE_NOOP("ExportFailure", "找不到文件")},
    {"an input/output error occurred", QT_TRANSLATE_NOOP("ExportFailure", "磁盘读写出错")},
    {"a file cannot be opened", QT_TRANSLATE_NOOP("ExportFailure", "无法打开文件")},
    {"a file cannot be read", QT_TRANSLATE_NOOP("ExportFailure", "无法读取文件")},
    {"a file cannot be written", QT_TRANSLATE_NOOP("ExportFailure", "无法写入文件")},
    {"a file cannot be sought", QT_TRANSLATE_NOOP("ExportFailure", "无法定位文件中的位置")},
};

} // namespace

QString exportFailureText(const QString& reason)
{
    const QString given = reason.trimmed();
    // A reason of nothing but spaces counts as missing too, because it was trimmed first.
    if (given.isEmpty())
        return QCoreApplication::translate("ExportFailure", "未能写入输出文件");
    // The whole sentence must match, including case: "The disk is full" or a closing full stop
    // finds no entry. A reworded engine reason therefore needs its table entry changed as well.
    for (const Reason& known : kReasons) {
        if (given == QLatin1String(known.engine))
            return QCoreApplication::translate("ExportFailure", known.shown);
    }
    // A reason already in the program's words is shown; the engine's other words are not.
    for (const QChar c : given)
        if (c.unicode() >= 0x2E80)
            return given;
    // Reached when every character lies below 0x2E80, as in an English sentence absent from the
    // table. A single character at or above that bound is enough to have the whole reason shown.
    return QCoreApplication::translate("ExportFailure", "转换时出现未知错误");
}

/*
 * Turns the English failure lines of the engine and the system into Chinese for the window. The
 * text is split into lines, the start of the reason is found in each, a fixed table of patterns is
 * run over that part alone, and the lines are joined again. The table is built at the first call
 * and shared by later ones. Its order matters, because each pattern works on what the ones before
 * it left.
 */
#include "app/failure_texts.h"

#include <QRegularExpression>
#include <QStringList>
#include <vector>

namespace {

// The pattern is searched for anywhere in the reason, with case counting, so it needs no anchors,
// and the words around a match stay as they are.
struct Reason {
    QRegularExpression english;
    QString chinese; // \1 ... stand for the numbers the English names
};

const std::vector<Reason> &reasons()
{
    // A static local is initialised once, even when several threads make the first call, so the
    // patterns are not built again for each line.
    static const std::vector<Reason> table = [] {
        // A longer phrase stands before a shorter one it contains: with "No such device" ahead of
        // "No such device or address" the result would be "设备不存在 or address". The left side is a
        // regular expression, so a literal dot or bracket needs its backslash.
        const std::vector<std::pair<const char *, const char *>> pairs = {
            // The destination's file system is full.
            {"No space left on device", "目标盘空间不足"},
            {"Disk quota exceeded", "超出了目标盘的磁盘配额"},
            {"a write to the file was cut short", "文件没有写完（目标盘空间不足或出错）"},
            {"short write", "文件没有写完（目标盘空间不足或出错）"},
            {"write failed", "写入失败"},
            {"File too large", "文件太大，目标盘的文件系统放不下"},
            {"Read-only file system", "目标盘是只读的"},
            {"Permission denied", "没有写入的权限"},
            {"Operation not permitted", "不允许这样操作"},
            {"File name too long", "文件名太长"},
            {"Input/output error", "读写出错（I/O 错误）"},
            {"No such file or directory", "文件或文件夹不存在"},
            {"No such device or address", "设备不存在"},
            {"No such device", "设备不存在"},
            {"Not a directory", "不是文件夹"},
            {"Is a directory", "是一个文件夹"},
            {"File exists", "同名文件已经存在"},
            {"Too many open files", "打开的文件太多"},
            {"Device or resource busy", "设备正忙"},
            {"Invalid argument", "参数无效"},
            {"Too many levels of symbolic links", "路径中有链接，不写入"},
            // A drive named on the command line or by a record.
            {"not a disk image or block device", "不是磁盘映像文件或块设备"},
            // The copy's own reasons.
            {"no destination folder is open", "目标文件夹没有打开"},
            {"not below the destination folder", "不在目标文件夹之下"},
            {"a name \"\\.\\.\" would leave the destination folder", "名字“..”会跳出目标文件夹"},
            {"no free name for this folder", "找不到可用的文件夹名"},
            {"no free name for this file", "找不到可用的文件名"},
            {"no file name", "没有文件名"},
            {"a file of this name is already there", "同名文件已经存在"},
            {"the file is not open", "文件没有打开"},
            {" is a link or not a file", "：这里已有链接或其它非普通文件，没有写入"},
            {" is not a folder \\(a link or a file is in its place\\)", "：这里已有链接或文件，不是文件夹"},
            {"(\\d+) index blocks of this folder could not be read; the files they list are not copied",
             "这个文件夹的索引有 \\1 块无法读取，其中列出的文件没有复制"},
            {"this folder lies (\\d+) folders below where the copy started, past the (\\d+) levels a copy goes "
             "down; it and its contents are not copied",
             "这个文件夹在复制起点之下 \\1 层，超过了复制最多进入的 \\2 层，它和其中的内容没有复制"},
            // What is wrong with a file written whole.
            {"(\\d+) bytes could not be read and are zeros", "有 \\1 字节读不出来，以零填充"},
            {"(\\d+) bytes lie past the end of the drive and are zeros", "有 \\1 字节在磁盘末尾之外，以零填充"},
            {"the runlist ends early; (\\d+) bytes were read on from the clusters after it",
             "数据位置表提前结束，有 \\1 字节是从后面的簇接着读出的"},
            {"the runlist ends early; the last (\\d+) bytes are missing", "数据位置表提前结束，最后 \\1 字节缺失"},
            {"(\\d+) compression units did not decompress and are zeros", "有 \\1 个压缩单元无法解压，以零填充"},
            {"deleted; (\\d+) of its clusters are now in use by other files, so it is probably overwritten",
             "文件已删除，其中 \\1 个簇已被其它文件占用，内容可能已被覆盖"},
            // A record file.
            {"larger than (\\d+) bytes", "文件大于 \\1 字节"},
        };
        std::vector<Reason> built;
        for (const auto &[english, chinese] : pairs)
            built.push_back({QRegularExpression(QString::fromUtf8(english)), QString::fromUtf8(chinese)});
        return built;
    }();
    return table;
}

} // namespace

QString failureTextInChinese(const QString &text)
{
    // A line names a path, then ": " and the reason. Only the reason is
    // said again: a name from the disk such as "No space left on
    // device.txt" is shown as it is.
    const QString separator = QStringLiteral(": ");
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        // The last separator counts, as a path may hold ": " itself. In "/mnt/a.txt: File exists"
        // it is found at 10, from is 12, the first 12 characters are kept and the rest becomes
        // "同名文件已经存在".
        const int colon = line.lastIndexOf(separator);
        // A line without the separator is taken as a reason from its first character.
        const int from = colon < 0 ? 0 : colon + separator.size();
        QString said = line.mid(from);
        // There is no break after a hit: one line may hold several reasons, and each is replaced
        // wherever it occurs.
        for (const Reason &reason : reasons())
            said.replace(reason.english, reason.chinese);
        line = line.left(from) + said;
    }
    return lines.join(QLatin1Char('\n'));
}

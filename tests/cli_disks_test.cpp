// The disk list of real partitioned images, printed by salvagent-cli, against
// what sfdisk and The Sleuth Kit say the images hold.
#include "images/partition_images.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextCodec>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <set>

namespace {

struct Images {
    QString mbr;
    QString gpt;
    QString gpt256;
};

// The images; empty when they cannot be built.
std::optional<Images> testImages(QString *why)
{
    *why = imageSetUnavailable(kPartitionImages);
    if (!why->isEmpty())
        return std::nullopt;
    return Images{imageIn(kPartitionImages, QStringLiteral("mbr.img")),
                  imageIn(kPartitionImages, QStringLiteral("gpt.img")),
                  imageIn(kPartitionImages, QStringLiteral("gpt256.img"))};
}

QString twoDecimals(double value, const char *unit)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f%s", value, unit);
    return QString::fromLatin1(text);
}

QString sectorsText(uint64_t sectors)
{
    if (sectors < (uint64_t(1) << 21))
        return twoDecimals(double(sectors) / 2048, "MB");
    if (sectors < (uint64_t(1) << 31))
        return twoDecimals(double(sectors) / double(uint64_t(1) << 21), "GB");
    return twoDecimals(double(sectors) / double(uint64_t(1) << 31), "TB");
}

// The disk's own row: whole cylinders of 255 x 63 sectors.
QString diskRow(int diskNumber, const QString &image)
{
    const uint64_t cylinderBytes = 255 * 63 * 512;
    const uint64_t bytes = uint64_t(QFileInfo(image).size()) / cylinderBytes * cylinderBytes;
    QString size;
    if (bytes < 1024)
        size = QString::number(bytes) + QStringLiteral("B");
    else if (bytes < (uint64_t(1) << 20))
        size = twoDecimals(double(bytes) / 1024, "KB");
    else if (bytes < (uint64_t(1) << 30))
        size = twoDecimals(double(bytes) / double(1 << 20), "MB");
    else
        size = twoDecimals(double(bytes) / double(1 << 30), "GB");
    return QStringLiteral("物理盘%1 %2").arg(diskNumber).arg(size);
}

// The volume label as The Sleuth Kit reads it (FAT labels are GBK bytes
// and end at their first space in the list).
QString oracleLabel(const QString &image, uint64_t start)
{
    const ToolResult r = runTool(QStringLiteral("fsstat"), {QStringLiteral("-o"), QString::number(start), image});
    if (r.exitCode != 0)
        return {};
    for (const QByteArray &line : r.out.split('\n')) {
        if (line.startsWith("Volume Name: "))
            return QString::fromUtf8(line.mid(13));
        if (line.startsWith("Volume Label (from root directory): "))
            return QString::fromUtf8(line.mid(36));
        if (line.startsWith("Volume Label (Root Directory): ")) {
            const QByteArray name = line.mid(31);
            return QTextCodec::codecForName("GBK")->toUnicode(
                name.left(name.indexOf(' ') < 0 ? name.size() : name.indexOf(' ')));
        }
    }
    return {};
}

struct TablePartition {
    int number;
    uint64_t start;
    uint64_t size;
    QString type;
};

std::vector<TablePartition> sfdiskPartitions(const QString &image, QString *label)
{
    const ToolResult r = runTool(QStringLiteral("sfdisk"), {QStringLiteral("--json"), image});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    const QJsonObject table =
        QJsonDocument::fromJson(r.out).object().value(QStringLiteral("partitiontable")).toObject();
    *label = table.value(QStringLiteral("label")).toString();
    const QString device = table.value(QStringLiteral("device")).toString();
    std::vector<TablePartition> partitions;
    for (const QJsonValue &value : table.value(QStringLiteral("partitions")).toArray()) {
        const QJsonObject p = value.toObject();
        partitions.push_back({p.value(QStringLiteral("node")).toString().mid(device.size()).toInt(),
                              uint64_t(p.value(QStringLiteral("start")).toDouble()),
                              uint64_t(p.value(QStringLiteral("size")).toDouble()),
                              p.value(QStringLiteral("type")).toString()});
    }
    return partitions;
}

// Start and length of every partition The Sleuth Kit's mmls finds (its
// slot column holds "NNN" or "NNN:NNN"; table parts and gaps are "Meta"
// and "-------").
std::set<std::pair<uint64_t, uint64_t>> mmlsPartitions(const QString &image)
{
    const ToolResult r = runTool(QStringLiteral("mmls"), {image});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    std::set<std::pair<uint64_t, uint64_t>> partitions;
    for (const QString &line : QString::fromUtf8(r.out).split(QLatin1Char('\n'))) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() < 5 || !fields.at(0).endsWith(QLatin1Char(':')) || fields.at(1) == QLatin1String("Meta")
            || fields.at(1).startsWith(QLatin1Char('-')))
            continue;
        partitions.insert({fields.at(2).toULongLong(), fields.at(4).toULongLong()});
    }
    return partitions;
}

// Partition rows of one image as the disk list must show them: table order
// (logical partitions in place of their extended entry), every used GPT
// entry in array order, no rows for 8 MiB or less. GPT partitions are
// mmls's partitions; sfdisk gives their array order.
QStringList expectedPartitionRows(int diskNumber, const QString &image)
{
    QString label;
    std::vector<TablePartition> table = sfdiskPartitions(image, &label);
    std::vector<TablePartition> ordered;
    if (label == QLatin1String("dos")) {
        for (const TablePartition &p : table) {
            if (p.number > 4)
                continue;
            if (p.type == QLatin1String("5") || p.type == QLatin1String("f")) {
                for (const TablePartition &logical : table)
                    if (logical.number > 4)
                        ordered.push_back(logical);
            } else {
                ordered.push_back(p);
            }
        }
    } else {
        std::map<int, TablePartition> byNumber;
        for (const TablePartition &p : table)
            byNumber.emplace(p.number, p);
        std::set<std::pair<uint64_t, uint64_t>> listed;
        for (const auto &numbered : byNumber) {
            ordered.push_back(numbered.second);
            listed.insert({numbered.second.start, numbered.second.size});
        }
        EXPECT_EQ(listed, mmlsPartitions(image)) << image.toStdString();
    }
    QStringList rows;
    for (const TablePartition &p : ordered) {
        if (p.size <= 16384)
            continue;
        QString name = oracleLabel(image, p.start);
        if (name.isEmpty())
            name = QStringLiteral("本地磁盘");
        rows.append(QStringLiteral("disk%1:    %2 %3").arg(diskNumber).arg(name, sectorsText(p.size))
                    + QString(151, QLatin1Char(' ')) + QStringLiteral("-%1").arg(p.size));
    }
    return rows;
}

QStringList outputLines(const QByteArray &out)
{
    QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// Real MBR and GPT disks: every partition in table order with its label
// and size, small and unreachable ones left out, then the disk rows; GPT
// entry 0, entries after a hole and arrays of more than 128 entries
// included. The images are read-only and stay byte for byte the same.
TEST(CliDisks, RealImagesListAsTheirTablesSay)
{
    QString why;
    const std::optional<Images> images = testImages(&why);
    if (!images)
        GTEST_SKIP() << qPrintable(why);
    const QByteArray mbrHash = sha256Of(images->mbr);
    const QByteArray gptHash = sha256Of(images->gpt);
    ASSERT_EQ(QFileInfo(images->mbr).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther), 0);

    const CliRun r = runCli({QStringLiteral("--drive"), images->mbr, QStringLiteral("--drive"), images->gpt,
                             QStringLiteral("--drive"), images->gpt256, QStringLiteral("disks")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();

    QStringList expected = expectedPartitionRows(0, images->mbr) + expectedPartitionRows(1, images->gpt)
        + expectedPartitionRows(2, images->gpt256);
    expected << diskRow(0, images->mbr) << diskRow(1, images->gpt) << diskRow(2, images->gpt256);
    EXPECT_EQ(outputLines(r.out), expected);
    // What the image script put there, so a silent oracle cannot pass.
    ASSERT_EQ(expected.size(), 16);
    EXPECT_TRUE(expected[0].startsWith(QStringLiteral("disk0:    照片 40.00MB ")));
    EXPECT_TRUE(expected[1].startsWith(QStringLiteral("disk0:    备份 Backup 16.00MB ")));
    EXPECT_TRUE(expected[2].startsWith(QStringLiteral("disk0:    资料 ")));
    EXPECT_TRUE(expected[3].startsWith(QStringLiteral("disk0:    Logical One 8.00MB ")));
    EXPECT_TRUE(expected[4].startsWith(QStringLiteral("disk0:    本地磁盘 24.00MB ")));
    EXPECT_TRUE(expected[5].startsWith(QStringLiteral("disk1:    Entry Zero ")));
    EXPECT_TRUE(expected[6].startsWith(QStringLiteral("disk1:    GPT Two ")));
    EXPECT_TRUE(expected[7].startsWith(QStringLiteral("disk1:    数据三 ")));
    EXPECT_TRUE(expected[8].startsWith(QStringLiteral("disk1:    本地磁盘 10.00MB ")));
    EXPECT_TRUE(expected[9].startsWith(QStringLiteral("disk2:    本地磁盘 10.00MB ")));
    EXPECT_TRUE(expected[12].startsWith(QStringLiteral("disk2:    本地磁盘 22.00MB ")));

    EXPECT_EQ(sha256Of(images->mbr), mbrHash);
    EXPECT_EQ(sha256Of(images->gpt), gptHash);
}

// A named drive that cannot be opened is reported with its path and the
// reason, in the one box of the reload ("无法打开磁盘"), gives no rows, and
// the drives after it keep their numbers.
TEST(CliDisks, UnopenableDrivesAreReportedAndSkipped)
{
    QString why;
    const std::optional<Images> images = testImages(&why);
    if (!images)
        GTEST_SKIP() << qPrintable(why);
    const QString missing = QStringLiteral("/nonexistent/salvagent/none.img");
    const QString directory = QFileInfo(images->gpt).absolutePath();
    const CliRun r = runCli({QStringLiteral("--drive"), missing, QStringLiteral("--drive"), images->gpt,
                             QStringLiteral("--drive"), directory, QStringLiteral("disks")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QString err = QString::fromUtf8(r.err);
    EXPECT_EQ(err,
              QStringLiteral("无法打开磁盘: %1: No such file or directory\n%2: not a disk image or block device\n")
                  .arg(missing, directory));

    QStringList expected = expectedPartitionRows(1, images->gpt);
    expected << diskRow(1, images->gpt);
    EXPECT_EQ(outputLines(r.out), expected);
}

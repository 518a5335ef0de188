// The selection size on a real volume: ticked volume, folder and file rows
// are measured from the disk and must add up to the sizes the image script
// wrote, with one count per record visited; the stop command cuts a run
// short with a partial total.
#include "selection/selection_size.h"

#include "disk/disk_list.h"
#include "disk/size_text.h"
#include "images/recovery_fixtures.h"

#include <gtest/gtest.h>

using namespace recovery;

namespace {

// Stops the calculation at its first event pump.
class StoppingUi : public HeadlessUi {
public:
    explicit StoppingUi(EngineState *&state) : HeadlessUi(nullptr), state_(state) {}
    void processEvents() override
    {
        HeadlessUi::processEvents();
        if (state_)
            StopFileSize(*state_);
    }

private:
    EngineState *&state_;
};

struct Totals {
    uint64_t bytes = 0;
    int32_t records = 0;
};

// What the manifest says lies below `prefix` ("" for the whole volume):
// the file sizes and the records (folders and files) there.
Totals expectedBelow(const std::vector<ManifestEntry> &entries, const QString &prefix)
{
    Totals t;
    for (const ManifestEntry &e : entries) {
        if (!prefix.isEmpty() && !e.path.startsWith(prefix + QLatin1Char('/')))
            continue;
        t.bytes += e.size;
        ++t.records;
    }
    return t;
}

QString doneText(uint64_t bytes, int32_t records)
{
    return QStringLiteral("计算完毕,选中的文件大小：") + formatBytes(bytes) + QStringLiteral(" 文件个数:")
        + QString::number(records);
}

class SizeOnVolume : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_IMAGES(kImages);
        entries = manifest(GetParam());
        records = recordNumbers(GetParam());
    }
    std::vector<ManifestEntry> entries;
    std::map<QString, uint32_t> records;
};

} // namespace

// A volume, a folder and a file, each ticked alone: a walk that misses a
// folder level, counts a directory's own entry twice, or reads the wrong
// size field gives another total.
TEST_P(SizeOnVolume, TickedRowsAddUpToTheFilesBelowThem)
{
    {
        SCOPED_TRACE("whole volume, from the root directory");
        VolumeSession session(GetParam());
        QStandardItem *volume = addVolume(session, QStringLiteral("Recovery"));
        volume->setCheckState(Qt::Checked);
        const SizeResult size = SelectedFileSize(session.state);
        const Totals expected = expectedBelow(entries, QString());
        EXPECT_EQ(size.outcome, CommandOutcome::Done);
        EXPECT_EQ(session.state.selectionTotal, expected.bytes);
        EXPECT_EQ(size.records, expected.records + 1); // and the root
        EXPECT_EQ(session.ui.status(), doneText(expected.bytes, expected.records + 1));
        EXPECT_EQ(session.state.idle, 1);
        EXPECT_EQ(session.state.sizeMode, 1);
    }
    {
        SCOPED_TRACE("one folder, never listed, measured through its index");
        VolumeSession session(GetParam());
        QStandardItem *volume = addVolume(session, QStringLiteral("Recovery"));
        volume->setCheckState(Qt::PartiallyChecked);
        addRow(volume, QStringLiteral("resident"), records.at(QStringLiteral("resident")), true);
        QStandardItem *deep = addRow(volume, QStringLiteral("deep"), records.at(QStringLiteral("deep")), true);
        deep->setCheckState(Qt::Checked);
        const SizeResult size = SelectedFileSize(session.state);
        const Totals expected = expectedBelow(entries, QStringLiteral("deep"));
        EXPECT_EQ(session.state.selectionTotal, expected.bytes);
        EXPECT_EQ(size.records, expected.records + 1); // and deep itself
    }
    {
        SCOPED_TRACE("one file in a partly ticked folder");
        VolumeSession session(GetParam());
        QStandardItem *volume = addVolume(session, QStringLiteral("Recovery"));
        volume->setCheckState(Qt::PartiallyChecked);
        QStandardItem *sizes = addRow(volume, QStringLiteral("sizes"), records.at(QStringLiteral("sizes")), true);
        sizes->setCheckState(Qt::PartiallyChecked);
        addRow(sizes, QStringLiteral("one-mib.bin"), records.at(QStringLiteral("sizes/one-mib.bin")), false);
        QStandardItem *file =
            addRow(sizes, QStringLiteral("three-mib.bin"), records.at(QStringLiteral("sizes/three-mib.bin")), false);
        file->setCheckState(Qt::Checked);
        const SizeResult size = SelectedFileSize(session.state);
        EXPECT_EQ(session.state.selectionTotal, 3u * 1048576 + 5);
        EXPECT_EQ(size.records, 1);
        // Asked again without a tick change: the first result stays.
        file->setCheckState(Qt::Unchecked);
        SelectedFileSize(session.state);
        EXPECT_EQ(session.state.selectionTotal, 3u * 1048576 + 5);
    }
}

// A fully ticked folder under "删除过的文件" counts the rows under it, not
// its index on the disk.
TEST_P(SizeOnVolume, CollectionRowsAreMeasuredRowByRow)
{
    VolumeSession session(GetParam());
    addVolume(session, QStringLiteral("Recovery"));
    QStandardItem *deleted = addCollection(session, TopRowKind::DeletedFiles);
    deleted->setCheckState(Qt::Checked);
    QStandardItem *folder = addRow(deleted, QStringLiteral("sizes"), records.at(QStringLiteral("sizes")), true);
    folder->setCheckState(Qt::Checked);
    QStandardItem *file =
        addRow(folder, QStringLiteral("ten-k.bin"), records.at(QStringLiteral("sizes/ten-k.bin")), false);
    file->setCheckState(Qt::Checked);
    const SizeResult size = SelectedFileSize(session.state);
    EXPECT_EQ(session.state.selectionTotal, 10240u);
    EXPECT_EQ(size.records, 1);
}

// The stop command ends the walk early; the status says it was stopped and
// what was measured, the partial total is not kept as the selection's, and
// the next calculation runs in full again.
TEST_P(SizeOnVolume, StopEndsTheWalkWithAPartialTotal)
{
    EngineState *running = nullptr;
    StoppingUi ui(running);
    SystemDriveTable drives(QStringList{imagePath(GetParam())});
    SystemMountServices mounts;
    EngineState state(&ui, &drives, &mounts);
    running = &state;
    VolumeSession mapped(GetParam());
    state.driveHandle.reset(drives.open(0));
    auto *volume = new QStandardItem(QStringLiteral("Recovery"));
    volume->setCheckable(true);
    volume->setUserTristate(true);
    volume->setCheckState(Qt::Checked);
    addVolumeRow(state.resultModel.get(), volume,
                 {{ColFileSystem, QStringLiteral("NTFS")},
                  {ColPartitionStart, QString::number(mapped.where.startSector)},
                  {ColClusterSectors, QString::number(mapped.where.sectorsPerCluster)},
                  {ColRead, QStringLiteral("删")}});
    attachVolume(state, volume, mapped.volume);
    const SizeResult size = SelectedFileSize(state);
    const Totals full = expectedBelow(entries, QString());
    EXPECT_EQ(size.outcome, CommandOutcome::Stopped);
    EXPECT_GT(size.records, 0);
    EXPECT_LT(size.records, full.records / 2);
    EXPECT_TRUE(ui.status().startsWith(QStringLiteral("已取消：已计算的文件大小：")));
    EXPECT_TRUE(ui.status().endsWith(QStringLiteral(" 文件个数:") + QString::number(size.records)));
    EXPECT_EQ(state.selectionTotal, 0u);
    EXPECT_EQ(state.sizeCalcEnabled, 1);

    running = nullptr;
    state.selectionTotal = 0; // as a tick change leaves it
    SelectedFileSize(state);
    EXPECT_EQ(state.selectionTotal, full.bytes);
}

INSTANTIATE_TEST_SUITE_P(ClusterSizes, SizeOnVolume, ::testing::ValuesIn(kClusterSizes),
                         [](const ::testing::TestParamInfo<int> &size) {
                             return std::to_string(size.param) + "Bytes";
                         });

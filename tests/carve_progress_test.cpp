// The search by file type as the person at the window sees it run: the
// status line tells the share searched, the files found so far and the
// time left; "取消" stops it and keeps what it found.
#include "images/disk_fixtures.h"

#include "carve/type_search.h"
#include "engine/engine_state.h"
#include "engine/headless_ui.h"
#include "engine/result_tree.h"
#include "scan/disk_list_reload.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Remembers every status text; asks to stop at event pump `stopAtPump`.
class StoppingUi : public HeadlessUi {
public:
    explicit StoppingUi(int pumpToStopAt) : HeadlessUi(nullptr), stopAtPump_(pumpToStopAt) {}
    void setStatus(const QString &text) override
    {
        statuses << text;
        HeadlessUi::setStatus(text);
    }
    void processEvents() override
    {
        if (++pumps_ == stopAtPump_)
            requestStop();
    }
    QStringList statuses;

private:
    int stopAtPump_;
    int pumps_ = 0;
};

// A disk of 64 MiB without a partition table: a whole tiny GIF every
// eighth sector, 16384 in all.
constexpr uint64_t kDiskSectors = 131072;
constexpr uint64_t kGifEvery = 8;

CraftedDisk gifDisk()
{
    CraftedDisk disk(kDiskSectors);
    const QByteArray gif = QByteArray::fromHex("474946383961010001000000002c00000000010001000002024401003b");
    for (uint64_t sector = 0; sector < kDiskSectors; sector += kGifEvery)
        disk.putBytes(sector * 512, gif);
    return disk;
}

int filesBelow(const QStandardItem *row)
{
    int files = 0;
    for (int i = 0; i < row->rowCount(); ++i)
        files += row->child(i)->rowCount() > 0 ? filesBelow(row->child(i)) : 1;
    return files;
}

struct CarveRun {
    CommandOutcome outcome;
    QStringList statuses;
    int rows = 0; // files under the search's top-level row
};

CarveRun carveGifDisk(int stopAtPump)
{
    StoppingUi ui(stopAtPump);
    CraftedDriveTable drives;
    drives.disks.emplace_back(gifDisk());
    FakeMounts mounts;
    EngineState state(&ui, &drives, &mounts);
    on_ReloadButton_released(state);
    CarveRun run;
    run.outcome = carveDiskRow(state, int(state.diskRows.size()) - 1);
    run.statuses = ui.statuses;
    QStandardItemModel *model = state.resultModel.get();
    for (int i = 0; i < model->rowCount(); ++i)
        if (model->item(i)->text() == kCarvedRowName)
            run.rows += filesBelow(model->item(i));
    return run;
}

} // namespace

// While it runs, each status line gives a share that only grows, a count
// that only grows, and, once some of the disk was searched, the time left.
// Stopped at the fourth pump, the files found by then are all in the tree
// and the last line says it was stopped, with that count; run to the end,
// every file is there.
TEST(CarveProgress, StatusShowsShareCountAndTimeLeftAndStopKeepsWhatWasFound)
{
    const QRegularExpression running(QStringLiteral("已搜索 ([0-9.]+)%，找到 ([0-9]+) 个文件(，还需 [0-9分秒]+)?$"));
    struct Case {
        const char *what;
        int stopAtPump; // 0: never
        CommandOutcome outcome;
        const char *last;
    };
    const Case cases[] = {
        {"stopped", 4, CommandOutcome::Stopped, "已取消"},
        {"to the end", 0, CommandOutcome::Done, "完毕"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CarveRun run = carveGifDisk(c.stopAtPump);
        EXPECT_EQ(run.outcome, c.outcome);
        double share = -1;
        int count = -1;
        int withTimeLeft = 0;
        for (const QString &status : run.statuses) {
            const QRegularExpressionMatch m = running.match(status);
            if (!m.hasMatch())
                continue;
            EXPECT_GT(m.captured(1).toDouble(), share) << status.toStdString();
            EXPECT_GE(m.captured(2).toInt(), count) << status.toStdString();
            share = m.captured(1).toDouble();
            count = m.captured(2).toInt();
            withTimeLeft += m.captured(3).isEmpty() ? 0 : 1;
        }
        ASSERT_GT(count, 0);
        EXPECT_GT(withTimeLeft, 0);
        ASSERT_FALSE(run.statuses.isEmpty());
        const QString last = run.statuses.last();
        EXPECT_TRUE(last.contains(QString::fromUtf8(c.last))) << last.toStdString();
        EXPECT_TRUE(last.contains(QStringLiteral("找到 %1 个文件").arg(run.rows))) << last.toStdString();
        if (c.stopAtPump) {
            EXPECT_LT(share, 100.0);
            EXPECT_EQ(run.rows, count);
            EXPECT_LT(run.rows, int(kDiskSectors / kGifEvery));
        } else {
            EXPECT_EQ(run.rows, int(kDiskSectors / kGifEvery));
        }
    }
}

// The index block walk of directory expansion over crafted runs: blocks
// that span two runs, the update-sequence fix-up, which entries are a
// folder's children, and which of their records are still those children.
#include "engine/index_walk.h"

#include "engine/headless_ui.h"
#include "engine/live_index.h"
#include "ntfs_fixtures.h"
#include "platform/block_source.h"
#include "volume/non_resident.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

DecodedRun testRun(int64_t firstSector, int64_t clusterCount, bool sparse = false)
{
    DecodedRun run;
    run.firstSector = sparse ? 0 : firstSector;
    run.firstCluster = run.firstSector;
    run.clusterCount = clusterCount;
    run.sparse = sparse;
    return run;
}

// A 4096-byte INDX block with one entry at `entryOffset`: record 30,
// parent 64, a one-unit Win32 name. The last word of every sector holds
// the update sequence number 0x0707; the true words are in the array.
QByteArray indexBlock(uint32_t entryOffset)
{
    QByteArray block(4096, '\0');
    auto put16 = [&](int at, uint16_t v) {
        block[at] = char(v);
        block[at + 1] = char(v >> 8);
    };
    auto put32 = [&](int at, uint32_t v) {
        put16(at, uint16_t(v));
        put16(at + 2, uint16_t(v >> 16));
    };
    block.replace(0, 4, "INDX");
    put32(0x18, entryOffset - 0x18);
    put32(0x1C, entryOffset + 0x68 + 1);
    put32(int(entryOffset), 30);
    put16(int(entryOffset) + 8, 0x68);
    put32(int(entryOffset) + 0x10, 64);
    block[int(entryOffset) + 0x50] = 1;
    block[int(entryOffset) + 0x51] = 1;
    put16(int(entryOffset) + 0x52, 'a');
    put16(0x28, 0x0707);
    for (int k = 1; k <= 8; ++k) {
        put16(0x2A + 2 * (k - 1), uint16_t(uint8_t(block[512 * k - 2]) | uint8_t(block[512 * k - 1]) << 8));
        put16(512 * k - 2, 0x0707);
    }
    return block;
}

std::vector<uint32_t> childrenFound(const QByteArray &image, const std::vector<DecodedRun> &runs)
{
    DiskReader reader(std::make_unique<MemorySource>(image));
    std::vector<uint32_t> found;
    walkIndexAllocation(reader, runs, 1, [&](const IndexEntry &entry) {
        if (isBlockChild(entry, 64) == ChildVerdict::Child) {
            found.push_back(entry.recordNumber());
            EXPECT_EQ(entry.name(), QStringLiteral("a"));
        }
        return WalkStep::Continue;
    });
    return found;
}

// Guards: on volumes with clusters smaller than a block, a block that
// begins in one run and ends in the next must be read from both; reading
// it whole from the first run takes foreign sectors for its end.
TEST(IndexBlockWalk, BlocksSpanningRuns)
{
    // The entry lies in sectors 6 and 7 of the block, its name across the
    // end of sector 7.
    const QByteArray block = indexBlock(3500);
    QByteArray image(512 * 400, '\0');
    image.replace(100 * 512, 4096, block);                    // whole, at sector 100
    image.replace(200 * 512, 3072, block.left(3072));         // sectors 0..5 at 200
    image.replace(300 * 512, 1024, block.mid(3072));          // sectors 6..7 at 300
    image.replace(206 * 512, 1024, QByteArray(1024, '\x55')); // what follows the first run

    struct Case {
        const char *what;
        std::vector<DecodedRun> runs;
        size_t children;
    };
    const Case cases[] = {
        {"one run", {testRun(100, 8)}, 1},
        {"six clusters, then two elsewhere", {testRun(200, 6), testRun(300, 2)}, 1},
        {"six clusters, then a hole", {testRun(200, 6), testRun(0, 2, true)}, 0},
        // A block the runs leave short is read on past the run, as a lone
        // run of a partial block is read whole: here that is foreign bytes.
        {"six clusters only", {testRun(200, 6)}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(childrenFound(image, c.runs).size(), c.children);
    }
}

// Guards: the child filters of the two kinds of index.
TEST(IndexBlockWalk, WhichEntriesAreChildren)
{
    struct Case {
        const char *what;
        uint32_t record;
        uint32_t parent;
        uint8_t nameSpace;
        const char *name;
        ChildVerdict inRoot;
        ChildVerdict inBlock;
    };
    const Case cases[] = {
        {"a child", 64, 5, 1, "file", ChildVerdict::Child, ChildVerdict::Child},
        {"a DOS name", 64, 5, 2, "FILE~1", ChildVerdict::Skip, ChildVerdict::Skip},
        {"another folder's entry", 64, 70, 1, "file", ChildVerdict::Skip, ChildVerdict::Skip},
        {"a system file", 6, 5, 3, "$Bitmap", ChildVerdict::Child, ChildVerdict::Skip},
        {"the root itself", 5, 5, 3, ".", ChildVerdict::Skip, ChildVerdict::Skip},
        {"the $MFT entry", 0, 5, 3, "$MFT", ChildVerdict::EndOfEntries, ChildVerdict::Skip},
        {"the closing entry", 0, 0, 0, "", ChildVerdict::EndOfEntries, ChildVerdict::EndOfEntries},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes(0x52 + 2 * 16, '\0');
        for (int i = 0; i < 4; ++i) {
            bytes[i] = char(c.record >> (8 * i));
            bytes[0x10 + i] = char(c.parent >> (8 * i));
        }
        bytes[0x50] = char(strlen(c.name));
        bytes[0x51] = char(c.nameSpace);
        for (size_t i = 0; i < strlen(c.name); ++i)
            bytes[int(0x52 + 2 * i)] = c.name[i];
        const ByteView view(bytes.constData(), size_t(bytes.size()));
        EXPECT_EQ(isRootChild({view, 0, NameHolder::Record}, 5), c.inRoot);
        EXPECT_EQ(isBlockChild({view, 0, NameHolder::IndexBlock}, 5), c.inBlock);
    }
}

// Guards: entries of a live folder's index taken for its children when the
// record they name was deleted, given to another file (its sequence number
// moved on) or moved to another folder; and a file of many names, whose
// name in the folder lies in a record its attribute list names, refused.
TEST(IndexBlockWalk, LiveChildrenAreTheRecordsTheirEntriesName)
{
    constexpr uint64_t kMftSector = 64;
    constexpr uint32_t kFolder = 30;
    constexpr uint16_t kSequence = 7;
    fixtures::Image image(256);
    const auto putRecord = [&](fixtures::Record &record, uint16_t sequence) {
        fixtures::put(&record.bytes[kSequenceNumberOffset], sequence, 2);
        record.end();
        record.seal();
        image.write(kMftSector + 2 * record.bytes[kRecordNumberOffset], record.bytes);
    };
    const auto plain = [&](uint32_t number, uint16_t flags, uint16_t sequence, uint32_t parent) {
        fixtures::Record record(number, flags);
        record.standardInformation();
        record.fileName(parent, QStringLiteral("name"));
        putRecord(record, sequence);
    };
    plain(40, kFlagsFile, kSequence, kFolder);
    plain(41, kFlagsDeletedFile, kSequence, kFolder);
    plain(42, kFlagsFile, kSequence + 1, kFolder);
    plain(43, kFlagsFile, kSequence, kFolder + 1);
    plain(44, kFlagsDirectory, kSequence, kFolder);
    // Record 45 keeps one name (in another folder) and lists record 46 for
    // its name in the folder.
    fixtures::Record base(45, kFlagsFile);
    base.standardInformation();
    base.fileName(kFolder + 1, QStringLiteral("elsewhere"));
    fixtures::Bytes listEntry(0x20, 0);
    fixtures::put(&listEntry[0x00], kFileNameType, 4);
    fixtures::put(&listEntry[0x04], listEntry.size(), 2);
    fixtures::put(&listEntry[0x07], 0x1A, 1);
    fixtures::put(&listEntry[0x10], 46, 8);
    base.resident(kAttributeListType, listEntry);
    putRecord(base, kSequence);
    fixtures::Record extension(46, kFlagsFile);
    extension.fileName(kFolder, QStringLiteral("here"));
    putRecord(extension, kSequence);

    HeadlessUi ui(nullptr);
    EngineState state(&ui, nullptr, nullptr);
    Volume volume = image.volume({{int64_t(kMftSector), 64}}, 0, 8);

    struct Case {
        const char *what;
        uint32_t record;
        bool live;
    };
    const Case cases[] = {
        {"the child itself", 40, true},
        {"a deleted record", 41, false},
        {"a record given to another file", 42, false},
        {"a file moved to another folder", 43, false},
        {"a subfolder", 44, true},
        {"a name in an extension record", 45, true},
        {"a record never written", 47, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isLiveChild(volume, c.record, kSequence, kFolder), c.live);
    }
    EXPECT_EQ(linkNameInFolder(volume, 45, kFolder, QString()), QStringLiteral("here"));
    EXPECT_EQ(linkNameInFolder(volume, 45, kFolder + 1, QString()), QStringLiteral("elsewhere"));
    EXPECT_EQ(linkNameInFolder(volume, 45, kFolder + 2, QString()), QString());
}

} // namespace

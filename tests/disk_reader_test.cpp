#include "ntfs/bytes.h"
#include "platform/disk_reader.h"
#include "platform/drives.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

namespace {

QByteArray patternImage(int sectors)
{
    QByteArray image(sectors * 512, '\0');
    for (int s = 0; s < sectors; ++s)
        std::memset(image.data() + s * 512, s & 0xff, 512);
    return image;
}

} // namespace

// A short read at the end of a drive must leave the caller's buffer as it
// was, so stale bytes are never mistaken for a partial sector.
TEST(DiskReader, ShortReadLeavesBufferUnchanged)
{
    DiskReader reader(std::make_unique<MemorySource>(patternImage(4)));
    uint8_t buffer[kBlockBytes];
    std::memset(buffer, 0xAB, sizeof buffer);
    reader.readBlock(sectorToByte(2), buffer); // needs 8 sectors, only 2 left
    for (uint8_t b : buffer)
        ASSERT_EQ(b, 0xAB);
    reader.readSector(sectorToByte(3), buffer);
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(buffer[511], 3);
    EXPECT_EQ(buffer[512], 0xAB);
}

// Reading with no drive open is not an error; the buffer stays as it was.
TEST(DiskReader, ClosedDriveLeavesBufferUnchanged)
{
    DiskReader reader;
    uint8_t buffer[kSectorBytes];
    std::memset(buffer, 0x5A, sizeof buffer);
    reader.readSector(0, buffer);
    EXPECT_EQ(buffer[0], 0x5A);
}

// Offsets of 2^32 bytes and above must reach the right place in an image
// file (the high half of the offset is not dropped).
TEST(DiskReader, FileReadsAboveFourGiB)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sparse.img"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const qint64 offset = (qint64(1) << 32) + 512 * 7;
    ASSERT_TRUE(file.seek(offset));
    QByteArray sector(512, '\0');
    sector.replace(0, 5, "FILE0");
    file.write(sector);
    file.close();
    DiskReader reader(openReadOnly(path));
    ASSERT_TRUE(reader.isOpen());
    uint8_t buffer[kSectorBytes] = {};
    reader.readSector(sectorToByte(uint64_t(offset) / 512), buffer);
    EXPECT_EQ(std::memcmp(buffer, "FILE0", 5), 0);
}

TEST(Geometry, WholeCylindersOfTheByteSize)
{
    // 30401 cylinders of 255 x 63 sectors, plus a partial cylinder.
    const uint64_t bytes = uint64_t(30401) * 255 * 63 * 512 + 512 * 100;
    const DriveGeometry g = geometryFromByteSize(bytes);
    EXPECT_EQ(g.cylinders, 30401);
    EXPECT_EQ(uint64_t(g.cylinders) * g.tracksPerCylinder * g.sectorsPerTrack, 488392065u);
}

// The little-endian reader never reads outside its buffer.
TEST(ByteView, ReadsPastTheEndGiveZero)
{
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x80};
    ByteView view(bytes, sizeof bytes);
    EXPECT_EQ(view.u16(0), 0x0201);
    EXPECT_EQ(view.u32(0), 0x80030201u);
    EXPECT_EQ(view.u16(3), 0);
    EXPECT_EQ(view.u64(0), 0u);
    EXPECT_EQ(view.u8(4), 0);
    EXPECT_EQ(view.u32(UINT64_MAX - 1), 0u);
    EXPECT_EQ(view.sle(3, 1), -128);
    EXPECT_EQ(view.sle(2, 2), int64_t(int16_t(0x8003)));
}

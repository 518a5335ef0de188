// Small hand-built NTFS structures for the reader tests: MFT records with
// attributes, index entries, index roots and INDX blocks, each written as
// its true contents and then "sealed" with the update-sequence fix-up the
// way NTFS stores it on disk.
#pragma once

#include "ntfs/bytes.h"
#include "platform/block_source.h"
#include "platform/disk_reader.h"
#include "volume/volume.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// Little-endian value of `width` bytes; bytes beyond the eighth are 0.
inline void put(uint8_t *at, uint64_t value, unsigned width)
{
    for (unsigned i = 0; i < width; ++i)
        at[i] = i < 8 ? uint8_t(value >> (8 * i)) : 0;
}

inline Bytes le(uint64_t value, unsigned width)
{
    Bytes b(width);
    put(b.data(), value, width);
    return b;
}

inline Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline uint64_t align8(uint64_t n)
{
    return (n + 7) & ~uint64_t(7);
}

// A $FILE_NAME value: parent reference, times, name length, namespace, name.
inline Bytes fileNameValue(uint64_t parent, const QString &name, uint8_t nameSpace = 1)
{
    Bytes v(0x42 + 2 * size_t(name.size()), 0);
    put(&v[0x00], parent, 8);
    v[0x40] = uint8_t(name.size());
    v[0x41] = nameSpace;
    for (int i = 0; i < name.size(); ++i)
        put(&v[0x42 + 2 * size_t(i)], name.at(i).unicode(), 2);
    return v;
}

// An index entry whose key is a $FILE_NAME value.
inline Bytes indexEntry(uint64_t reference, uint64_t parent, const QString &name, uint8_t nameSpace = 1)
{
    const Bytes key = fileNameValue(parent, name, nameSpace);
    Bytes e(align8(0x10 + key.size()), 0);
    put(&e[0x00], reference, 8);
    put(&e[0x08], e.size(), 2);
    put(&e[0x0A], key.size(), 2);
    std::memcpy(&e[0x10], key.data(), key.size());
    return e;
}

// The closing entry of an index node (reference 0, flag "last").
inline Bytes closingEntry()
{
    Bytes e(0x10, 0);
    put(&e[0x08], 0x10, 2);
    put(&e[0x0C], 0x02, 1);
    return e;
}

// An $INDEX_ROOT value over the given entries (closing entry added).
inline Bytes indexRootValue(const std::vector<Bytes> &entries, bool withClosing = true)
{
    Bytes body;
    for (const Bytes &e : entries)
        body = body + e;
    if (withClosing)
        body = body + closingEntry();
    Bytes v(0x20, 0);
    put(&v[0x00], 0x30, 4); // indexed attribute type: $FILE_NAME
    put(&v[0x04], 1, 4);    // collation rule
    put(&v[0x08], 4096, 4); // index block size
    v[0x0C] = 1;            // clusters per block
    put(&v[0x10], 0x10, 4); // first entry, from 0x10
    put(&v[0x14], 0x10 + body.size(), 4);
    put(&v[0x18], 0x10 + body.size(), 4);
    return v + body;
}

// A 1024-byte MFT record written attribute by attribute.
struct Record {
    std::array<uint8_t, kRecordBytes> bytes{};
    uint64_t next = 0x38;
    uint16_t usn = 0x0003;

    explicit Record(uint32_t number, uint16_t flags = 1)
    {
        std::memcpy(bytes.data(), "FILE", 4);
        put(&bytes[0x04], 0x30, 2); // update sequence array offset
        put(&bytes[0x06], 3, 2);    // and count
        put(&bytes[0x14], next, 2);
        put(&bytes[0x16], flags, 2);
        put(&bytes[0x2C], number, 4);
    }

    // Writes that would fall outside the record are dropped: a test may lay
    // out attributes whose lengths run off the end on purpose.
    void putByte(uint64_t at, uint8_t v)
    {
        if (at < bytes.size())
            bytes[at] = v;
    }
    void putValue(uint64_t at, uint64_t v, unsigned width)
    {
        for (unsigned i = 0; i < width; ++i)
            putByte(at + i, uint8_t(v >> (8 * i)));
    }
    void put16(uint64_t at, uint64_t v) { putValue(at, v, 2); }
    void put32(uint64_t at, uint64_t v) { putValue(at, v, 4); }
    void putBytes(uint64_t at, const Bytes &b)
    {
        for (size_t i = 0; i < b.size(); ++i)
            putByte(at + i, b[i]);
    }

    // Appends a raw attribute header of the given length (at least 0x18).
    uint64_t raw(uint32_t type, uint32_t length)
    {
        const uint64_t at = next;
        put32(at, type);
        put32(at + 4, length);
        next += length;
        return at;
    }
    uint64_t resident(uint32_t type, const Bytes &value, uint16_t valueOffset = 0x18)
    {
        const uint64_t at = next;
        const uint64_t length = align8(valueOffset + value.size());
        put32(at, type);
        put32(at + 4, length);
        putByte(at + 8, 0);
        put32(at + 0x10, value.size());
        put16(at + 0x14, valueOffset);
        putBytes(at + valueOffset, value);
        next += length;
        return at;
    }
    uint64_t nonResident(uint32_t type, const Bytes &runlist, uint64_t dataSize = 0, uint16_t runlistOffset = 0x40)
    {
        const uint64_t at = next;
        const uint64_t length = align8(runlistOffset + runlist.size() + 1);
        put32(at, type);
        put32(at + 4, length);
        putByte(at + 8, 1);
        put16(at + 0x20, runlistOffset);
        putValue(at + 0x28, dataSize, 8);
        putValue(at + 0x30, dataSize, 8);
        putValue(at + 0x38, dataSize, 8);
        putBytes(at + runlistOffset, runlist);
        next += length;
        return at;
    }
    uint64_t standardInformation() { return resident(0x10, Bytes(0x48, 0)); }
    uint64_t fileName(uint64_t parent, const QString &name, uint8_t nameSpace = 1)
    {
        return resident(0x30, fileNameValue(parent, name, nameSpace));
    }
    void end()
    {
        put32(next, 0xFFFFFFFF);
        put32(0x18, next + 8); // bytes in use
    }
    // Stores the record as NTFS does: the last word of each sector goes to
    // the update-sequence array and the USN takes its place.
    Record &seal()
    {
        put(&bytes[0x30], usn, 2);
        std::memcpy(&bytes[0x32], &bytes[0x1FE], 2);
        std::memcpy(&bytes[0x34], &bytes[0x3FE], 2);
        put(&bytes[0x1FE], usn, 2);
        put(&bytes[0x3FE], usn, 2);
        return *this;
    }
    ByteView view() const { return ByteView(bytes.data(), bytes.size()); }
};

// A 4096-byte INDX block over the given entries.
struct IndexBlock {
    std::array<uint8_t, kBlockBytes> bytes{};
    uint16_t usn = 0x0007;

    explicit IndexBlock(const std::vector<Bytes> &entries = {}, bool withClosing = true)
    {
        std::memcpy(bytes.data(), "INDX", 4);
        put(&bytes[0x04], 0x28, 2); // update sequence array offset
        put(&bytes[0x06], 9, 2);    // USN + 8 entries
        Bytes body;
        for (const Bytes &e : entries)
            body = body + e;
        if (withClosing)
            body = body + closingEntry();
        put(&bytes[0x18], 0x28, 4); // first entry at 0x18 + 0x28 = 0x40
        put(&bytes[0x1C], 0x28 + body.size(), 4);
        put(&bytes[0x20], kBlockBytes - 0x18, 4);
        body.resize(std::min<size_t>(body.size(), kBlockBytes - 0x40));
        std::copy(body.begin(), body.end(), bytes.begin() + 0x40);
    }
    IndexBlock &seal()
    {
        put(&bytes[0x28], usn, 2);
        for (unsigned k = 1; k <= 8; ++k) {
            std::memcpy(&bytes[0x2A + 2 * (k - 1)], &bytes[512 * k - 2], 2);
            put(&bytes[512 * k - 2], usn, 2);
        }
        return *this;
    }
    ByteView view() const { return ByteView(bytes.data(), bytes.size()); }
};

// A disk image in memory, written sector by sector.
struct Image {
    Bytes bytes;
    explicit Image(uint64_t sectors) : bytes(sectors * 512, 0) {}
    template <size_t N>
    void write(uint64_t sector, const std::array<uint8_t, N> &data)
    {
        std::copy(data.begin(), data.end(), bytes.begin() + long(sector * 512));
    }
    void write(uint64_t sector, const Bytes &data)
    {
        std::copy(data.begin(), data.end(), bytes.begin() + long(sector * 512));
    }
    QByteArray toByteArray() const
    {
        return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
    }
    DiskReader reader() const { return DiskReader(std::make_unique<MemorySource>(toByteArray())); }
    // The image as the drive of a volume at `startSector` whose MFT map is
    // `extents`, with clusters of `sectorsPerCluster` sectors.
    Volume volume(const MftExtentList &extents, uint64_t startSector, int64_t sectorsPerCluster) const
    {
        Volume v = volumeOn(reader(), 0);
        v.startSector = startSector;
        v.sectorsPerCluster = sectorsPerCluster;
        v.mftExtents = extents;
        return v;
    }
};

} // namespace fixtures

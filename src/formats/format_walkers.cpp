#include "formats/format_walkers.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Walks that count steps stop here: no real file has this many boxes,
// frames, pages, packets, blocks or directory entries, and a loop ends.
constexpr uint64_t kMaxSteps = 1 << 22;

std::string text(SourceCursor &in, uint64_t at, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += char(in.u8(at + i));
    return s;
}

} // namespace

// ---- TIFF and the camera raws built on it ------------------------------

namespace {

// Field types' sizes (TIFF 6.0 types 1..12, BigTIFF's 16..18 not read).
uint64_t tiffTypeBytes(uint16_t type)
{
    static const uint8_t kBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < sizeof kBytes ? kBytes[type] : 0;
}

constexpr uint16_t kTagMake = 271;
constexpr uint16_t kTagStripOffsets = 273;
constexpr uint16_t kTagStripByteCounts = 279;
constexpr uint16_t kTagTileOffsets = 324;
constexpr uint16_t kTagTileByteCounts = 325;
constexpr uint16_t kTagSubIfds = 330;
constexpr uint16_t kTagJpegOffset = 513;
constexpr uint16_t kTagJpegLength = 514;
constexpr uint16_t kTagExifIfd = 34665;
constexpr uint16_t kTagDngVersion = 50706;
// Directories followed at most: a raw holds a handful.
constexpr size_t kMaxTiffIfds = 64;
// Entries per directory at most.
constexpr uint16_t kMaxTiffEntries = 1024;
// Strips or tiles counted per directory at most.
constexpr uint32_t kMaxTiffPieces = 1 << 20;

struct TiffWalk {
    SourceCursor &in;
    bool little;
    uint64_t end = 8;
    std::string make{};
    bool dng = false;
    bool image = false; // strips or tiles seen

    uint16_t u16(uint64_t at) { return little ? in.le16(at) : in.be16(at); }
    uint32_t u32(uint64_t at) { return little ? in.le32(at) : in.be32(at); }
    // Value k of an entry's array (SHORT or LONG).
    uint32_t item(uint16_t type, uint64_t at, uint32_t k) { return type == 3 ? u16(at + 2 * k) : u32(at + 4 * k); }
};

// Adds offset[k] + count[k] over the entries' arrays to the walk's end.
bool addPieces(TiffWalk &w, uint16_t offType, uint64_t offAt, uint16_t lenType, uint64_t lenAt, uint32_t count)
{
    if (count > kMaxTiffPieces)
        return false;
    w.image = true;
    for (uint32_t k = 0; k < count; ++k) {
        const uint64_t pieceEnd = uint64_t(w.item(offType, offAt, k)) + w.item(lenType, lenAt, k);
        w.end = std::max(w.end, pieceEnd);
    }
    return true;
}

} // namespace

std::optional<FoundFile> walkTiff(SourceCursor &in)
{
    TiffWalk w{in, in.u8(0) == 'I'};
    std::vector<uint64_t> pending{w.u32(4)};
    std::set<uint64_t> seen;
    while (!pending.empty()) {
        const uint64_t ifd = pending.back();
        pending.pop_back();
        if (ifd < 8 || ifd % 2 != 0 || !seen.insert(ifd).second || seen.size() > kMaxTiffIfds)
            continue;
        const uint16_t entries = w.u16(ifd);
        if (entries == 0 || entries > kMaxTiffEntries || !in.has(ifd, 2 + 12 * uint64_t(entries) + 4))
            return std::nullopt;
        w.end = std::max(w.end, ifd + 2 + 12 * uint64_t(entries) + 4);
        struct Array {
            uint16_t type = 0;
            uint32_t count = 0;
            uint64_t at = 0;
        } strips, stripBytes, tiles, tileBytes;
        uint64_t jpegOffset = 0;
        for (uint16_t i = 0; i < entries; ++i) {
            const uint64_t e = ifd + 2 + 12 * uint64_t(i);
            const uint16_t tag = w.u16(e);
            const uint16_t type = w.u16(e + 2);
            const uint32_t count = w.u32(e + 4);
            const uint64_t bytes = tiffTypeBytes(type) * uint64_t(count);
            if (tiffTypeBytes(type) == 0)
                return std::nullopt;
            const uint64_t valueAt = bytes <= 4 ? e + 8 : w.u32(e + 8);
            if (bytes > 4)
                w.end = std::max(w.end, valueAt + bytes);
            const Array array{type, count, valueAt};
            switch (tag) {
            case kTagMake:
                w.make = text(in, valueAt, size_t(std::min<uint64_t>(bytes, 32)));
                break;
            case kTagStripOffsets:
                strips = array;
                break;
            case kTagStripByteCounts:
                stripBytes = array;
                break;
            case kTagTileOffsets:
                tiles = array;
                break;
            case kTagTileByteCounts:
                tileBytes = array;
                break;
            case kTagJpegOffset:
                jpegOffset = w.u32(e + 8);
                break;
            case kTagJpegLength:
                w.end = std::max(w.end, jpegOffset + w.u32(e + 8));
                break;
            case kTagSubIfds:
                for (uint32_t k = 0; k < count && k < kMaxTiffIfds; ++k)
                    pending.push_back(w.item(type == 3 ? 3 : 4, valueAt, k));
                break;
            case kTagExifIfd:
                pending.push_back(w.u32(e + 8));
                break;
            case kTagDngVersion:
                w.dng = true;
                break;
            default:
                break;
            }
        }
        if (strips.count != 0 && strips.count == stripBytes.count
            && !addPieces(w, strips.type, strips.at, stripBytes.type, stripBytes.at, strips.count))
            return std::nullopt;
        if (tiles.count != 0 && tiles.count == tileBytes.count
            && !addPieces(w, tiles.type, tiles.at, tileBytes.type, tileBytes.at, tiles.count))
            return std::nullopt;
        pending.push_back(w.u32(ifd + 2 + 12 * uint64_t(entries)));
    }
    // A file of directories without pixels is no picture.
    if (!w.image || !in.has(0, w.end))
        return std::nullopt;
    const char *extension = "tif";
    if (in.matches(8, "CR", 2))
        extension = "cr2";
    else if (w.dng)
        extension = "dng";
    else if (w.make.rfind("NIKON", 0) == 0)
        extension = "nef";
    else if (w.make.rfind("SONY", 0) == 0)
        extension = "arw";
    return FoundFile{FileFormat::Tiff, w.end, extension};
}

// ---- the ISO base media family: MP4, MOV, M4A, 3GP, HEIC ---------------

namespace {

// Boxes that may stand at a file's top level; anything else after a box
// is taken for the next file's bytes.
bool isTopLevelBox(SourceCursor &in, uint64_t at)
{
    static const char *const kBoxes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "uuid", "meta", "moof",
                                         "mfra", "pdin", "styp", "sidx", "pnot", "junk", "prfl", "emsg", "idat"};
    return std::any_of(std::begin(kBoxes), std::end(kBoxes),
                       [&](const char *box) { return in.matches(at + 4, box, 4); });
}

} // namespace

std::optional<FoundFile> walkIsoMedia(SourceCursor &in)
{
    const std::string brand = text(in, 8, 4);
    uint64_t at = 0;
    bool movie = false;
    bool media = false;
    bool meta = false;
    for (uint64_t step = 0; step < kMaxSteps && in.has(at, 8) && isTopLevelBox(in, at); ++step) {
        uint64_t size = in.be32(at);
        if (size == 1)
            size = in.be64(at + 8);
        if (size < 8 || !in.has(at, size))
            break; // a box cut short (size 0, "to the end", is never whole here)
        movie |= in.matches(at + 4, "moov", 4);
        media |= in.matches(at + 4, "mdat", 4);
        meta |= in.matches(at + 4, "meta", 4);
        at += size;
    }
    const bool picture = brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1" || brand == "avif";
    if (!(picture ? meta : movie) || !media)
        return std::nullopt;
    const char *extension = "mp4";
    if (picture)
        extension = brand == "avif" ? "avif" : "heic";
    else if (brand == "qt  ")
        extension = "mov";
    else if (brand == "M4A " || brand == "M4B ")
        extension = "m4a";
    else if (brand.rfind("3gp", 0) == 0 || brand.rfind("3g2", 0) == 0)
        extension = "3gp";
    return FoundFile{FileFormat::IsoMedia, at, extension};
}

// ---- MP3: an ID3v2 tag, MPEG audio frames, an ID3v1 tag ----------------

namespace {

// The length of the MPEG audio layer III frame whose header starts at
// `at`; 0 when none starts there.
uint64_t mp3FrameBytes(SourceCursor &in, uint64_t at)
{
    const uint32_t h = in.be32(at);
    if ((h >> 21) != 0x7FF || !in.has(at, 4))
        return 0;
    const unsigned version = (h >> 19) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const unsigned layer = (h >> 17) & 3;   // 1 layer III
    const unsigned bitrateIndex = (h >> 12) & 15;
    const unsigned rateIndex = (h >> 10) & 3;
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return 0;
    static const unsigned kMpeg1Kbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const unsigned kMpeg2Kbps[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const unsigned kRates[] = {44100, 48000, 32000};
    const unsigned kbps = version == 3 ? kMpeg1Kbps[bitrateIndex] : kMpeg2Kbps[bitrateIndex];
    unsigned rate = kRates[rateIndex];
    if (version == 2)
        rate /= 2;
    else if (version == 0)
        rate /= 4;
    const unsigned padding = (h >> 9) & 1;
    const unsigned perSecond = version == 3 ? 144 : 72;
    return uint64_t(perSecond) * kbps * 1000 / rate + padding;
}

// Frames in a row that make a stream without a tag believable.
constexpr int kMp3FramesWithoutTag = 8;

} // namespace

std::optional<FoundFile> walkMp3(SourceCursor &in)
{
    uint64_t at = 0;
    const bool tagged = in.matches(0, "ID3", 3);
    if (tagged) {
        const uint8_t flags = in.u8(5);
        uint64_t size = 0;
        for (uint64_t i = 6; i < 10; ++i) {
            if (in.u8(i) & 0x80)
                return std::nullopt;
            size = size << 7 | in.u8(i);
        }
        at = 10 + size + ((flags & 0x10) ? 10 : 0);
        // Some writers pad the tag beyond its size with zeros.
        for (uint64_t pad = 0; pad < 65536 && in.has(at) && in.u8(at) == 0; ++pad)
            ++at;
    }
    uint64_t frames = 0;
    for (; frames < kMaxSteps; ++frames) {
        const uint64_t bytes = mp3FrameBytes(in, at);
        if (bytes == 0 || !in.has(at, bytes))
            break;
        at += bytes;
    }
    if (frames < (tagged ? 1 : kMp3FramesWithoutTag))
        return std::nullopt;
    if (in.matches(at, "TAG", 3) && in.has(at, 128))
        at += 128;
    return FoundFile{FileFormat::Mp3, at, "mp3"};
}

// ---- OGG: pages to the last one of the stream --------------------------

std::optional<FoundFile> walkOgg(SourceCursor &in)
{
    constexpr uint8_t kFirstPage = 0x02;
    constexpr uint8_t kLastPage = 0x04;
    if (!(in.u8(5) & kFirstPage))
        return std::nullopt;
    const uint32_t serial = in.le32(14);
    uint64_t at = 0;
    bool ended = false;
    for (uint64_t step = 0; step < kMaxSteps && in.matches(at, "OggS", 4) && in.u8(at + 4) == 0; ++step) {
        const uint8_t segments = in.u8(at + 26);
        uint64_t body = 0;
        for (uint64_t i = 0; i < segments; ++i)
            body += in.u8(at + 27 + i);
        const uint64_t next = at + 27 + segments + body;
        if (!in.has(at, next - at))
            break;
        const bool last = (in.u8(at + 5) & kLastPage) && in.le32(at + 14) == serial;
        at = next;
        if (last) {
            ended = true;
            break;
        }
    }
    // A stream without its last page is cut: not offered as whole.
    if (!ended)
        return std::nullopt;
    const char *extension = in.matches(28, "OpusHead", 8) ? "opus" : in.matches(28, "\x80theora", 7) ? "ogv" : "ogg";
    return FoundFile{FileFormat::Ogg, at, extension};
}

// ---- Matroska and WebM: EBML elements ----------------------------------

namespace {

// An EBML variable-length number at `at`: its width (1..8; 0 for none)
// and its value without the width marker (all ones: unknown size).
unsigned ebmlNumber(SourceCursor &in, uint64_t at, uint64_t &value, bool &unknown)
{
    const uint8_t first = in.u8(at);
    if (first == 0 || !in.has(at))
        return 0;
    unsigned width = 1;
    while (!(first & (0x80 >> (width - 1))))
        ++width;
    value = first & (0xFF >> width);
    bool ones = value == (0xFFu >> width);
    for (unsigned i = 1; i < width; ++i) {
        const uint8_t b = in.u8(at + i);
        value = value << 8 | b;
        ones = ones && b == 0xFF;
    }
    unknown = ones;
    return in.has(at, width) ? width : 0;
}

} // namespace

std::optional<FoundFile> walkMatroska(SourceCursor &in)
{
    // The EBML header: its ID (4 bytes), size, the DocType inside.
    uint64_t headerBytes = 0;
    bool unknown = false;
    const unsigned headerWidth = ebmlNumber(in, 4, headerBytes, unknown);
    if (headerWidth == 0 || unknown || headerBytes > 4096)
        return std::nullopt;
    const uint64_t headerEnd = 4 + headerWidth + headerBytes;
    uint64_t docTypeAt = 0;
    uint64_t docTypeBytes = 0;
    const unsigned docTypeWidth = in.find("\x42\x82", 2, 4 + headerWidth, headerEnd, docTypeAt)
        ? ebmlNumber(in, docTypeAt + 2, docTypeBytes, unknown)
        : 0;
    const bool webm = docTypeWidth != 0 && docTypeBytes == 4 && in.matches(docTypeAt + 2 + docTypeWidth, "webm", 4);
    // The Segment follows and holds everything else.
    if (!in.matches(headerEnd, "\x18\x53\x80\x67", 4))
        return std::nullopt;
    uint64_t segmentBytes = 0;
    const unsigned segmentWidth = ebmlNumber(in, headerEnd + 4, segmentBytes, unknown);
    // A segment of unknown size (a live recording) has no end to find.
    if (segmentWidth == 0 || unknown)
        return std::nullopt;
    const uint64_t end = headerEnd + 4 + segmentWidth + segmentBytes;
    if (end < headerEnd || !in.has(0, end))
        return std::nullopt;
    return FoundFile{FileFormat::Matroska, end, webm ? "webm" : "mkv"};
}

// ---- MPEG program streams: packs and packets to the end code -----------

std::optional<FoundFile> walkMpegPs(SourceCursor &in)
{
    uint64_t at = 0;
    uint64_t packs = 0;
    for (uint64_t step = 0; step < kMaxSteps; ++step) {
        if (in.be16(at) != 0 || in.u8(at + 2) != 1 || !in.has(at, 4))
            break;
        const uint8_t code = in.u8(at + 3);
        if (code == 0xB9) {
            at += 4;
            return FoundFile{FileFormat::MpegPs, at, "mpg"};
        }
        if (code == 0xBA) {
            const uint8_t mode = in.u8(at + 4);
            uint64_t bytes = 0;
            if ((mode & 0xC0) == 0x40)
                bytes = 14 + (in.u8(at + 13) & 7); // MPEG-2
            else if ((mode & 0xF0) == 0x20)
                bytes = 12; // MPEG-1
            else
                break;
            at += bytes;
            ++packs;
            continue;
        }
        if (code < 0xBB)
            break;
        at += 6 + uint64_t(in.be16(at + 4));
    }
    // A stream without its end code ends after its last whole packet.
    if (packs < 2 || !in.has(0, at))
        return std::nullopt;
    return FoundFile{FileFormat::MpegPs, at, "mpg"};
}

// ---- OLE2 compound files: DOC, XLS, PPT, MSG ---------------------------

namespace {

constexpr uint32_t kOleFreeSector = 0xFFFFFFFF;
constexpr uint32_t kOleEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kOleMaxRegular = 0xFFFFFFFA;
// The header's own list of FAT sectors, and the DIFAT sectors after it.
constexpr uint64_t kOleHeaderFatEntries = 109;
constexpr uint64_t kOleHeaderFatOffset = 0x4C;
// Directory entries read to name the file.
constexpr uint64_t kOleDirectoryEntriesRead = 64;

} // namespace

std::optional<FoundFile> walkOle2(SourceCursor &in)
{
    const uint16_t shift = in.le16(0x1E);
    if (in.le16(0x1C) != 0xFFFE || (shift != 9 && shift != 12))
        return std::nullopt;
    const uint64_t sectorBytes = uint64_t(1) << shift;
    const auto sectorAt = [&](uint64_t sector) { return (sector + 1) * sectorBytes; };
    const uint64_t fatSectors = in.le32(0x2C);
    if (fatSectors == 0 || fatSectors > (maximumFileBytes(FileFormat::Ole2) / sectorBytes) / (sectorBytes / 4) + 1)
        return std::nullopt;
    // The FAT sectors' numbers: 109 in the header, the rest in DIFAT sectors.
    std::vector<uint32_t> fat;
    for (uint64_t i = 0; i < kOleHeaderFatEntries && fat.size() < fatSectors; ++i)
        fat.push_back(in.le32(kOleHeaderFatOffset + 4 * i));
    uint32_t difat = in.le32(0x44);
    std::set<uint32_t> seen;
    while (fat.size() < fatSectors && difat <= kOleMaxRegular && seen.insert(difat).second) {
        const uint64_t base = sectorAt(difat);
        for (uint64_t i = 0; i + 1 < sectorBytes / 4 && fat.size() < fatSectors; ++i)
            fat.push_back(in.le32(base + 4 * i));
        difat = in.le32(base + sectorBytes - 4);
    }
    if (fat.size() != fatSectors)
        return std::nullopt;
    // The file ends after the highest sector the FAT gives out.
    uint64_t lastUsed = 0;
    const uint64_t perFatSector = sectorBytes / 4;
    for (uint64_t k = 0; k < fat.size(); ++k) {
        if (fat[k] > kOleMaxRegular || !in.has(sectorAt(fat[k]), sectorBytes))
            return std::nullopt;
        const uint64_t base = sectorAt(fat[k]);
        for (uint64_t i = 0; i < perFatSector; ++i)
            if (in.le32(base + 4 * i) != kOleFreeSector)
                lastUsed = std::max(lastUsed, k * perFatSector + i);
    }
    const uint64_t end = sectorAt(lastUsed + 1);
    if (!in.has(0, end))
        return std::nullopt;
    // The kind by the streams the directory names.
    const char *extension = "ole";
    uint32_t directory = in.le32(0x30);
    const auto fatEntry = [&](uint32_t sector) {
        const uint64_t k = sector / perFatSector;
        return k < fat.size() ? in.le32(sectorAt(fat[k]) + 4 * (sector % perFatSector)) : kOleEndOfChain;
    };
    seen.clear();
    for (uint64_t read = 0;
         read < kOleDirectoryEntriesRead && directory <= kOleMaxRegular && seen.insert(directory).second;
         directory = fatEntry(directory)) {
        for (uint64_t e = 0; e < sectorBytes / 128 && read < kOleDirectoryEntriesRead; ++e, ++read) {
            const uint64_t at = sectorAt(directory) + 128 * e;
            std::string name;
            for (uint64_t i = 0; i + 2 < in.le16(at + 0x40) && i < 64; i += 2)
                name += char(in.u8(at + i));
            if (name == "WordDocument")
                return FoundFile{FileFormat::Ole2, end, "doc"};
            if (name == "Workbook" || name == "Book")
                return FoundFile{FileFormat::Ole2, end, "xls"};
            if (name == "PowerPoint Document")
                return FoundFile{FileFormat::Ole2, end, "ppt"};
            if (name.rfind("__substg1.0_", 0) == 0)
                extension = "msg";
        }
    }
    return FoundFile{FileFormat::Ole2, end, extension};
}

// ---- RAR (versions 4 and 5): blocks to the end-of-archive block --------

namespace {

// A RAR 5 variable-length number: 7 bits a byte, low first.
bool rarNumber(SourceCursor &in, uint64_t &at, uint64_t &value)
{
    value = 0;
    for (unsigned i = 0; i < 10; ++i) {
        if (!in.has(at))
            return false;
        const uint8_t b = in.u8(at++);
        value |= uint64_t(b & 0x7F) << (7 * i);
        if (!(b & 0x80))
            return true;
    }
    return false;
}

} // namespace

std::optional<FoundFile> walkRar(SourceCursor &in)
{
    if (in.matches(0, "Rar!\x1a\x07\x00", 7)) {
        uint64_t at = 7;
        for (uint64_t step = 0; step < kMaxSteps; ++step) {
            const uint8_t type = in.u8(at + 2);
            const uint16_t flags = in.le16(at + 3);
            uint64_t bytes = in.le16(at + 5);
            if (type < 0x72 || type > 0x7B || bytes < 7 || !in.has(at, 7))
                return std::nullopt;
            if (flags & 0x8000)
                bytes += in.le32(at + 7);
            if (!in.has(at, bytes))
                return std::nullopt;
            at += bytes;
            if (type == 0x7B)
                return FoundFile{FileFormat::Rar, at, "rar"};
        }
        return std::nullopt;
    }
    if (!in.matches(0, "Rar!\x1a\x07\x01\x00", 8))
        return std::nullopt;
    uint64_t at = 8;
    for (uint64_t step = 0; step < kMaxSteps; ++step) {
        uint64_t field = at + 4; // past the header's CRC32
        uint64_t headerBytes = 0;
        if (!rarNumber(in, field, headerBytes) || headerBytes == 0 || headerBytes > (2 << 20))
            return std::nullopt;
        const uint64_t dataStart = field + headerBytes;
        uint64_t type = 0;
        uint64_t flags = 0;
        uint64_t extraBytes = 0;
        uint64_t dataBytes = 0;
        if (!rarNumber(in, field, type) || !rarNumber(in, field, flags))
            return std::nullopt;
        if ((flags & 1) && !rarNumber(in, field, extraBytes))
            return std::nullopt;
        if ((flags & 2) && !rarNumber(in, field, dataBytes))
            return std::nullopt;
        if (type == 0 || type > 5 || field > dataStart || !in.has(at, dataStart - at + dataBytes))
            return std::nullopt;
        at = dataStart + dataBytes;
        if (type == 5)
            return FoundFile{FileFormat::Rar, at, "rar"};
    }
    return std::nullopt;
}

// ---- 7z: the start header names the end header -------------------------

std::optional<FoundFile> walkSevenZip(SourceCursor &in)
{
    uint8_t header[20];
    for (uint64_t i = 0; i < sizeof header; ++i)
        header[i] = in.u8(12 + i);
    if (!in.has(12, 20) || crc32(0, header, sizeof header) != in.le32(8))
        return std::nullopt;
    const uint64_t offset = in.le64(12);
    const uint64_t bytes = in.le64(20);
    if (bytes == 0 || offset > in.limit() || bytes > in.limit())
        return std::nullopt;
    const uint64_t end = 32 + offset + bytes;
    if (!in.has(0, end))
        return std::nullopt;
    return FoundFile{FileFormat::SevenZip, end, "7z"};
}

// ---- PSD: header, sections by their lengths, the image data ------------

std::optional<FoundFile> walkPsd(SourceCursor &in)
{
    const uint16_t version = in.be16(4); // 1 PSD, 2 PSB
    const uint64_t channels = in.be16(12);
    const uint64_t height = in.be32(14);
    const uint64_t width = in.be32(18);
    const uint64_t depth = in.be16(22);
    if ((version != 1 && version != 2) || channels == 0 || channels > 56 || height == 0 || width == 0 || height > 300000
        || width > 300000 || (depth != 1 && depth != 8 && depth != 16 && depth != 32))
        return std::nullopt;
    uint64_t at = 26;
    at += 4 + uint64_t(in.be32(at));                                  // colour mode data
    at += 4 + uint64_t(in.be32(at));                                  // image resources
    at += version == 1 ? 4 + uint64_t(in.be32(at)) : 8 + in.be64(at); // layers and masks
    if (!in.has(at, 2))
        return std::nullopt;
    const uint16_t compression = in.be16(at);
    at += 2;
    const uint64_t rows = channels * height;
    if (compression == 0) {
        at += rows * ((width * depth + 7) / 8);
    } else if (compression == 1) {
        // A table of each row's packed length, then the rows.
        const uint64_t countBytes = version == 1 ? 2 : 4;
        uint64_t packed = 0;
        for (uint64_t r = 0; r < rows; ++r)
            packed += version == 1 ? in.be16(at + countBytes * r) : in.be32(at + countBytes * r);
        at += rows * countBytes + packed;
    } else {
        return std::nullopt;
    }
    if (!in.has(0, at))
        return std::nullopt;
    return FoundFile{FileFormat::Psd, at, version == 1 ? "psd" : "psb"};
}

// ---- FLAC: metadata blocks, then frames to the stream's last sample ----

namespace {

// The most bytes one frame may take: 65535 samples of 8 channels of 32
// bits, stored verbatim, with room for its headers.
constexpr uint64_t kMaxFlacFrameBytes = 65536ull * 8 * 4 + 1024;

uint8_t flacCrc8(const uint8_t *bytes, size_t n)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = uint8_t((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// CRC-16 of the frames (polynomial 0x8005, not reflected), by table.
struct FlacCrc16 {
    uint16_t table[256];
    FlacCrc16()
    {
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t crc = uint16_t(i << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
            table[i] = crc;
        }
    }
    uint16_t add(uint16_t crc, uint8_t byte) const { return uint16_t(crc << 8) ^ table[(crc >> 8) ^ byte]; }
};

// The frame header at `at`: its bytes (through its CRC-8) and the frame's
// samples; 0 when no sound frame header starts there.
unsigned flacFrameHeader(SourceCursor &in, uint64_t at, uint32_t &samples)
{
    uint8_t b[16] = {};
    for (unsigned i = 0; i < sizeof b; ++i)
        b[i] = in.u8(at + i);
    if (b[0] != 0xFF || (b[1] & 0xFE) != 0xF8 || !in.has(at, 6))
        return 0;
    const unsigned sizeCode = b[2] >> 4;
    const unsigned rateCode = b[2] & 15;
    const unsigned channels = b[3] >> 4;
    const unsigned depthCode = (b[3] >> 1) & 7;
    if (sizeCode == 0 || rateCode == 15 || channels > 10 || depthCode == 3 || (b[3] & 1))
        return 0;
    unsigned pos = 4;
    // The frame or sample number, UTF-8 style: 1 to 7 bytes.
    unsigned extra = 0;
    while (extra < 7 && (b[pos] & (0x80 >> extra)))
        ++extra;
    if (extra == 1 || extra == 7)
        return 0;
    const unsigned numberBytes = extra == 0 ? 1 : extra;
    for (unsigned i = 1; i < numberBytes; ++i)
        if ((b[pos + i] & 0xC0) != 0x80)
            return 0;
    pos += numberBytes;
    if (sizeCode == 1)
        samples = 192;
    else if (sizeCode <= 5)
        samples = 576u << (sizeCode - 2);
    else if (sizeCode == 6)
        samples = uint32_t(b[pos++]) + 1;
    else if (sizeCode == 7) {
        samples = (uint32_t(b[pos]) << 8 | b[pos + 1]) + 1;
        pos += 2;
    } else
        samples = 256u << (sizeCode - 8);
    if (rateCode == 12)
        pos += 1;
    else if (rateCode == 13 || rateCode == 14)
        pos += 2;
    if (!in.has(at, pos + 1) || flacCrc8(b, pos) != b[pos])
        return 0;
    return pos + 1;
}

} // namespace

std::optional<FoundFile> walkFlac(SourceCursor &in)
{
    // Metadata blocks: STREAMINFO first, which gives the stream's samples.
    uint64_t at = 4;
    uint64_t totalSamples = 0;
    for (uint64_t step = 0;; ++step) {
        const uint8_t header = in.u8(at);
        const uint64_t length = uint64_t(in.u8(at + 1)) << 16 | in.be16(at + 2);
        if (step >= kMaxSteps || (header & 0x7F) == 127 || (step == 0 && (header & 0x7F) != 0)
            || !in.has(at, 4 + length))
            return std::nullopt;
        if (step == 0) {
            if (length != 34)
                return std::nullopt;
            totalSamples = uint64_t(in.u8(at + 4 + 13) & 0x0F) << 32 | in.be32(at + 4 + 14);
        }
        at += 4 + length;
        if (header & 0x80)
            break;
    }
    // Without the number of samples nothing tells the last frame's end.
    if (totalSamples == 0)
        return std::nullopt;
    static const FlacCrc16 crc16;
    uint64_t samples = 0;
    for (uint64_t frame = 0; frame < kMaxSteps; ++frame) {
        uint32_t frameSamples = 0;
        const unsigned headerBytes = flacFrameHeader(in, at, frameSamples);
        if (headerBytes == 0)
            return std::nullopt;
        const bool last = samples + frameSamples >= totalSamples;
        // The frame ends where the CRC-16 over it, its own CRC included,
        // comes to 0 and the next frame (or the stream's end) follows.
        uint16_t crc = 0;
        uint64_t end = 0;
        uint64_t p = at;
        const uint64_t bound = at + kMaxFlacFrameBytes;
        while (end == 0 && p < bound) {
            size_t available = 0;
            const uint8_t *bytes = in.span(p, available);
            if (!bytes)
                return std::nullopt;
            available = size_t(std::min<uint64_t>(available, bound - p));
            for (size_t i = 0; i < available; ++i) {
                crc = crc16.add(crc, bytes[i]);
                const uint64_t after = p + i + 1;
                if (crc != 0 || after < at + headerBytes + 3)
                    continue;
                uint32_t ignored = 0;
                if (last || flacFrameHeader(in, after, ignored) != 0) {
                    end = after;
                    break;
                }
                // The check above moved the cursor's window: read on from here.
                bytes = in.span(after, available);
                if (!bytes)
                    return std::nullopt;
                p = after;
                i = size_t(-1);
                available = size_t(std::min<uint64_t>(available, bound - p));
            }
            if (end == 0)
                p += available;
        }
        if (end == 0)
            return std::nullopt;
        samples += frameSamples;
        at = end;
        if (last)
            return FoundFile{FileFormat::Flac, at, "flac"};
    }
    return std::nullopt;
}

#include "formats/file_formats.h"

#include "formats/format_walkers.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kGiB = uint64_t(1) << 30;

// Largest files taken for each format: above any picture or document a
// camera or an office program writes, so a header claiming more is foreign.
constexpr uint64_t kMaxJpegBytes = 128 * kMiB;
constexpr uint64_t kMaxPngBytes = 256 * kMiB;
constexpr uint64_t kMaxGifBytes = 64 * kMiB;
constexpr uint64_t kMaxBmpBytes = 256 * kMiB;
constexpr uint64_t kMaxPdfBytes = 256 * kMiB;
constexpr uint64_t kMaxZipBytes = 2 * kGiB;
constexpr uint64_t kMaxGzipBytes = 2 * kGiB;
constexpr uint64_t kMaxSqliteBytes = 4 * kGiB;
constexpr uint64_t kMaxRiffBytes = 4 * kGiB + 8;
constexpr uint64_t kMaxTiffBytes = 512 * kMiB;    // a camera raw is well below
constexpr uint64_t kMaxIsoMediaBytes = 64 * kGiB; // hours of video
constexpr uint64_t kMaxMp3Bytes = 1 * kGiB;       // a day of 96 kbit/s audio
constexpr uint64_t kMaxOggBytes = 4 * kGiB;
constexpr uint64_t kMaxMatroskaBytes = 64 * kGiB;
constexpr uint64_t kMaxMpegPsBytes = 8 * kGiB;    // a DVD title set's files are 1 GiB each
constexpr uint64_t kMaxOle2Bytes = 2 * kGiB;      // the format's 512-byte sectors reach no further
constexpr uint64_t kMaxRarBytes = 64 * kGiB;
constexpr uint64_t kMaxSevenZipBytes = 64 * kGiB;
constexpr uint64_t kMaxPsdBytes = 64 * kGiB;      // a large-document (PSB) file
constexpr uint64_t kMaxFlacBytes = 4 * kGiB;      // hours of CD-quality sound

// Walks that count steps stop here: no real file has this many segments,
// chunks, blocks or entries, and a loop of them ends.
constexpr uint64_t kMaxSteps = 1 << 22;

bool startsWith(const uint8_t *head, size_t size, const char *text, size_t n)
{
    return size >= n && std::memcmp(head, text, n) == 0;
}

// JPEG: markers FF xx; segments with a 16-bit big-endian length; after a
// start of scan (DA) the entropy-coded data runs to the next marker that is
// not a stuffed FF 00 or a restart FF D0..D7. The file ends after EOI (D9).
// A thumbnail in APP1 lies inside its segment and is passed over with it.
std::optional<FoundFile> walkJpeg(SourceCursor &in)
{
    uint64_t at = 2;
    bool sawFrame = false;
    for (uint64_t step = 0; step < kMaxSteps; ++step) {
        if (in.u8(at) != 0xFF || !in.has(at, 2))
            return std::nullopt;
        // Fill bytes before a marker.
        while (in.u8(at + 1) == 0xFF && in.has(at + 2))
            ++at;
        const uint8_t marker = in.u8(at + 1);
        at += 2;
        if (marker == 0xD9)
            return sawFrame ? std::optional<FoundFile>(FoundFile{FileFormat::Jpeg, at, "jpg"}) : std::nullopt;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0x00 || marker == 0xD8)
            return std::nullopt;
        const uint16_t length = in.be16(at);
        if (length < 2 || !in.has(at, length))
            return std::nullopt;
        if ((marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC))
            sawFrame = true;
        at += length;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data: look for the next FF that starts a marker.
        for (;;) {
            size_t available = 0;
            const uint8_t *bytes = in.span(at, available);
            if (!bytes)
                return std::nullopt;
            const void *hit = std::memchr(bytes, 0xFF, available);
            if (!hit) {
                at += available;
                continue;
            }
            at += uint64_t(static_cast<const uint8_t *>(hit) - bytes);
            const uint8_t next = in.u8(at + 1);
            if (!in.has(at + 1))
                return std::nullopt;
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
                at += next == 0xFF ? 1 : 2;
                continue;
            }
            break;
        }
    }
    return std::nullopt;
}

// PNG: the signature, then chunks (32-bit big-endian length, type of four
// letters, data, CRC) from IHDR to IEND. The CRCs are not checked.
std::optional<FoundFile> walkPng(SourceCursor &in)
{
    uint64_t at = 8;
    for (uint64_t step = 0; step < kMaxSteps; ++step) {
        const uint32_t length = in.be32(at);
        if (!in.has(at, 8) || length > 0x7FFFFFFF)
            return std::nullopt;
        for (uint64_t i = 4; i < 8; ++i) {
            const uint8_t c = in.u8(at + i);
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
                return std::nullopt;
        }
        if (step == 0 && (!in.matches(at + 4, "IHDR", 4) || length != 13))
            return std::nullopt;
        const bool last = in.matches(at + 4, "IEND", 4);
        const uint64_t next = at + 12 + length;
        if (!in.has(next, 0) || next > in.limit())
            return std::nullopt;
        at = next;
        if (last)
            return FoundFile{FileFormat::Png, at, "png"};
    }
    return std::nullopt;
}

// Sub-blocks of GIF data: a size byte, that many bytes, to a size of 0.
bool skipSubBlocks(SourceCursor &in, uint64_t &at)
{
    for (uint64_t step = 0; step < kMaxSteps; ++step) {
        if (!in.has(at))
            return false;
        const uint8_t size = in.u8(at);
        at += 1 + uint64_t(size);
        if (size == 0)
            return true;
    }
    return false;
}

// GIF: the screen descriptor and its colour table, then extensions (21)
// and images (2C) to the trailer (3B).
std::optional<FoundFile> walkGif(SourceCursor &in)
{
    const uint8_t screenFlags = in.u8(10);
    uint64_t at = 13;
    if (screenFlags & 0x80)
        at += 3 * (uint64_t(2) << (screenFlags & 7));
    bool sawImage = false;
    for (uint64_t step = 0; step < kMaxSteps; ++step) {
        if (!in.has(at))
            return std::nullopt;
        const uint8_t block = in.u8(at);
        if (block == 0x3B)
            return sawImage ? std::optional<FoundFile>(FoundFile{FileFormat::Gif, at + 1, "gif"}) : std::nullopt;
        if (block == 0x21) {
            at += 2;
            if (!skipSubBlocks(in, at))
                return std::nullopt;
        } else if (block == 0x2C) {
            const uint8_t imageFlags = in.u8(at + 9);
            at += 10;
            if (imageFlags & 0x80)
                at += 3 * (uint64_t(2) << (imageFlags & 7));
            const uint8_t codeSize = in.u8(at);
            if (codeSize < 1 || codeSize > 12)
                return std::nullopt;
            ++at;
            if (!skipSubBlocks(in, at))
                return std::nullopt;
            sawImage = true;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// BMP: the file header gives the size; the information header must be
// one of the known ones with one plane and a usual depth, and the pixels
// must start inside the file.
std::optional<FoundFile> walkBmp(SourceCursor &in)
{
    const uint32_t fileBytes = in.le32(2);
    const uint32_t pixelOffset = in.le32(10);
    const uint32_t infoBytes = in.le32(14);
    if (in.le32(6) != 0 || fileBytes < 26 || pixelOffset < 14 + infoBytes || pixelOffset > fileBytes)
        return std::nullopt;
    uint16_t planes = 0;
    uint16_t depth = 0;
    if (infoBytes == 12) {
        planes = in.le16(22);
        depth = in.le16(24);
    } else if (infoBytes == 40 || infoBytes == 52 || infoBytes == 56 || infoBytes == 64 || infoBytes == 108
               || infoBytes == 124) {
        if (in.le32(18) == 0 || in.le32(22) == 0)
            return std::nullopt;
        planes = in.le16(26);
        depth = in.le16(28);
    } else {
        return std::nullopt;
    }
    static const uint16_t kDepths[] = {1, 4, 8, 16, 24, 32};
    if (planes != 1 || std::find(std::begin(kDepths), std::end(kDepths), depth) == std::end(kDepths))
        return std::nullopt;
    if (!in.has(0, fileBytes))
        return std::nullopt;
    return FoundFile{FileFormat::Bmp, fileBytes, "bmp"};
}

// How far past the last "%%EOF" a PDF's incremental update is looked for:
// an update appended later carries its own "%%EOF" within this span.
constexpr uint64_t kPdfUpdateSpan = 8 * kMiB;
// The PDF is searched in pieces of this size.
constexpr uint64_t kPdfPieceBytes = kMiB;
// Files start at sector boundaries: another document starting at one ends
// the search.
constexpr uint64_t kSectorAlign = 512;

// PDF: the file runs to the last "%%EOF" of its incremental updates (and
// the line end after it). The search stops where no further "%%EOF"
// follows within kPdfUpdateSpan, or where another PDF starts at a sector.
std::optional<FoundFile> walkPdf(SourceCursor &in)
{
    uint64_t end = 0;
    for (uint64_t piece = 0; piece < in.limit(); piece += kPdfPieceBytes) {
        uint64_t pieceEnd = std::min(in.limit(), piece + kPdfPieceBytes);
        bool another = false;
        for (uint64_t from = piece == 0 ? 5 : piece, hit = 0; in.find("%PDF-", 5, from, pieceEnd, hit); from = hit + 1) {
            if (hit % kSectorAlign == 0) {
                pieceEnd = hit;
                another = true;
                break;
            }
        }
        // Marks that start in this piece (one may end in the next).
        for (uint64_t from = std::max<uint64_t>(piece, 5), hit = 0;
             in.find("%%EOF", 5, from, std::min(in.limit(), pieceEnd + 4), hit) && hit < pieceEnd; from = hit + 1) {
            end = hit + 5;
            if (in.has(end) && in.u8(end) == '\r')
                ++end;
            if (in.has(end) && in.u8(end) == '\n')
                ++end;
        }
        if (another || (end != 0 && pieceEnd > end + kPdfUpdateSpan))
            break;
    }
    if (end == 0)
        return std::nullopt;
    return FoundFile{FileFormat::Pdf, end, "pdf"};
}

// ZIP record signatures.
constexpr char kLocalHeader[] = "PK\x03\x04";
constexpr char kCentralHeader[] = "PK\x01\x02";
constexpr char kEndOfDirectory[] = "PK\x05\x06";
constexpr char kDataDescriptor[] = "PK\x07\x08";
constexpr char kDigitalSignature[] = "PK\x05\x05";
constexpr uint16_t kZipDescriptorFlag = 1 << 3;

// The extension of an archive by the entries it holds (and, for the
// OpenDocument family and EPUB, the "mimetype" entry stored first).
const char *zipExtension(const std::vector<std::string> &names, const std::string &mimeType)
{
    auto holds = [&](const char *name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    if (mimeType == "application/vnd.oasis.opendocument.text")
        return "odt";
    if (mimeType == "application/vnd.oasis.opendocument.spreadsheet")
        return "ods";
    if (mimeType == "application/vnd.oasis.opendocument.presentation")
        return "odp";
    if (mimeType == "application/epub+zip")
        return "epub";
    if (holds("word/document.xml"))
        return "docx";
    if (holds("xl/workbook.xml"))
        return "xlsx";
    if (holds("ppt/presentation.xml"))
        return "pptx";
    if (holds("AndroidManifest.xml") && holds("classes.dex"))
        return "apk";
    if (holds("META-INF/MANIFEST.MF"))
        return "jar";
    return "zip";
}

// Names kept to tell the archive's kind: the first few are enough.
constexpr size_t kZipNamesKept = 4096;

// ZIP: local entries (header, name, extra, data) one after the other,
// each data's length from its header or from the data descriptor after
// it; then the central directory, whose entries must be as many as the
// local ones and whose end record must point back at it. The file ends
// after the end record's comment.
std::optional<FoundFile> walkZip(SourceCursor &in)
{
    uint64_t at = 0;
    uint64_t localEntries = 0;
    std::string mimeType;
    for (; localEntries < kMaxSteps && in.matches(at, kLocalHeader, 4); ++localEntries) {
        const uint16_t flags = in.le16(at + 6);
        const uint64_t packedBytes = in.le32(at + 18);
        const uint64_t nameBytes = in.le16(at + 26);
        const uint64_t extraBytes = in.le16(at + 28);
        const uint64_t dataStart = at + 30 + nameBytes + extraBytes;
        if (!in.has(at, 30 + nameBytes + extraBytes) || packedBytes == 0xFFFFFFFF)
            return std::nullopt;
        if (localEntries == 0 && nameBytes == 8 && in.matches(at + 30, "mimetype", 8) && packedBytes < 128
            && in.le16(at + 8) == 0) {
            for (uint64_t i = 0; i < packedBytes; ++i)
                mimeType += char(in.u8(dataStart + i));
        }
        if (!(flags & kZipDescriptorFlag) || packedBytes != 0) {
            at = dataStart + packedBytes;
            if ((flags & kZipDescriptorFlag) && in.matches(at, kDataDescriptor, 4))
                at += 16;
            else if (flags & kZipDescriptorFlag)
                at += 12;
            continue;
        }
        // Length only in the descriptor: the first descriptor whose
        // packed size is the distance walked, before the next header.
        uint64_t from = dataStart;
        bool found = false;
        for (uint64_t tries = 0; tries < kMaxSteps && !found; ++tries) {
            uint64_t hit = 0;
            if (!in.find(kDataDescriptor, 4, from, in.limit(), hit))
                return std::nullopt;
            // A descriptor comes before the next entry's header.
            uint64_t nextHeader = 0;
            if (in.find(kLocalHeader, 4, from, hit, nextHeader) || in.find(kCentralHeader, 4, from, hit, nextHeader))
                return std::nullopt;
            if (in.le32(hit + 8) == hit - dataStart) {
                at = hit + 16;
                found = true;
            }
            from = hit + 1;
        }
        if (!found)
            return std::nullopt;
    }
    if (localEntries == 0)
        return std::nullopt;
    const uint64_t directoryStart = at;
    std::vector<std::string> names;
    uint64_t centralEntries = 0;
    for (; centralEntries < kMaxSteps && in.matches(at, kCentralHeader, 4); ++centralEntries) {
        const uint64_t nameBytes = in.le16(at + 28);
        const uint64_t entryBytes = 46 + nameBytes + in.le16(at + 30) + in.le16(at + 32);
        if (!in.has(at, entryBytes))
            return std::nullopt;
        if (names.size() < kZipNamesKept) {
            std::string name(size_t(nameBytes), '\0');
            for (uint64_t i = 0; i < nameBytes; ++i)
                name[size_t(i)] = char(in.u8(at + 46 + i));
            names.push_back(std::move(name));
        }
        at += entryBytes;
    }
    if (in.matches(at, kDigitalSignature, 4))
        at += 6 + uint64_t(in.le16(at + 4));
    if (!in.matches(at, kEndOfDirectory, 4) || centralEntries != localEntries)
        return std::nullopt;
    // Entry counts of a single-disk archive that hold more than 65535
    // entries read 0xFFFF (a ZIP64 archive, whose end records are not read).
    const uint64_t counted = in.le16(at + 10);
    if (counted != (centralEntries & 0xFFFF) || in.le32(at + 16) != directoryStart
        || in.le32(at + 12) != at - directoryStart)
        return std::nullopt;
    const uint64_t end = at + 22 + in.le16(at + 20);
    if (!in.has(0, end))
        return std::nullopt;
    return FoundFile{FileFormat::Zip, end, zipExtension(names, mimeType)};
}

// gzip: zlib inflates the deflate stream to its end, then the 8-byte
// trailer follows. The inflated bytes are thrown away.
std::optional<FoundFile> walkGzip(SourceCursor &in)
{
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    std::vector<uint8_t> sink(256 * 1024);
    uint64_t at = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        size_t available = 0;
        const uint8_t *bytes = in.span(at, available);
        if (!bytes)
            break;
        stream.next_in = const_cast<Bytef *>(bytes);
        stream.avail_in = uInt(std::min<size_t>(available, 1 << 20));
        const uInt given = stream.avail_in;
        do {
            stream.next_out = sink.data();
            stream.avail_out = uInt(sink.size());
            status = inflate(&stream, Z_NO_FLUSH);
        } while (status == Z_OK && stream.avail_in != 0);
        at += given - stream.avail_in;
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            status = Z_OK;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return FoundFile{FileFormat::Gzip, at, "gz"};
}

// SQLite: page size (16-bit big-endian at 16; 1 means 65536) times the
// page count at 28, which is valid when the change counter at 24 equals
// the "version valid for" number at 92.
std::optional<FoundFile> walkSqlite(SourceCursor &in)
{
    uint64_t pageBytes = in.be16(16);
    if (pageBytes == 1)
        pageBytes = 65536;
    if (pageBytes < 512 || (pageBytes & (pageBytes - 1)) != 0)
        return std::nullopt;
    const uint64_t pages = in.be32(28);
    if (pages == 0 || in.be32(24) != in.be32(92))
        return std::nullopt;
    const uint64_t bytes = pageBytes * pages;
    if (!in.has(0, bytes))
        return std::nullopt;
    return FoundFile{FileFormat::Sqlite, bytes, "sqlite"};
}

// RIFF: the size after the tag covers the form type and the chunks; the
// chunks (tag of four printable bytes, 32-bit size, data padded to even)
// must fill it.
std::optional<FoundFile> walkRiff(SourceCursor &in)
{
    const char *extension = nullptr;
    if (in.matches(8, "WAVE", 4))
        extension = "wav";
    else if (in.matches(8, "AVI ", 4))
        extension = "avi";
    else if (in.matches(8, "WEBP", 4))
        extension = "webp";
    else
        return std::nullopt;
    const uint64_t end = 8 + uint64_t(in.le32(4));
    if (end < 12 || !in.has(0, end))
        return std::nullopt;
    uint64_t at = 12;
    for (uint64_t step = 0; step < kMaxSteps && at + 8 <= end; ++step) {
        for (uint64_t i = 0; i < 4; ++i) {
            const uint8_t c = in.u8(at + i);
            if (c < 0x20 || c > 0x7E)
                return std::nullopt;
        }
        const uint64_t size = in.le32(at + 4);
        at += 8 + size + (size & 1);
    }
    // The last chunk may end in the pad byte the size leaves out.
    if (at != end && at != end + 1)
        return std::nullopt;
    return FoundFile{FileFormat::Riff, end, extension};
}

} // namespace

std::optional<FileFormat> formatAt(const uint8_t *head, size_t size)
{
    if (size < 4)
        return std::nullopt;
    if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF && head[3] >= 0xC0 && head[3] != 0xFF)
        return FileFormat::Jpeg;
    if (startsWith(head, size, "\x89PNG\r\n\x1a\n", 8))
        return FileFormat::Png;
    if (startsWith(head, size, "GIF87a", 6) || startsWith(head, size, "GIF89a", 6))
        return FileFormat::Gif;
    if (startsWith(head, size, "BM", 2) && size >= 18 && head[6] == 0 && head[7] == 0 && head[8] == 0 && head[9] == 0)
        return FileFormat::Bmp;
    if (startsWith(head, size, "%PDF-", 5))
        return FileFormat::Pdf;
    if (startsWith(head, size, "PK\x03\x04", 4))
        return FileFormat::Zip;
    if (head[0] == 0x1F && head[1] == 0x8B && head[2] == 0x08 && (head[3] & 0xE0) == 0)
        return FileFormat::Gzip;
    if (startsWith(head, size, "SQLite format 3", 16))
        return FileFormat::Sqlite;
    if (startsWith(head, size, "RIFF", 4))
        return FileFormat::Riff;
    if (startsWith(head, size, "II*\0", 4) || startsWith(head, size, "MM\0*", 4))
        return FileFormat::Tiff;
    if (size >= 12 && std::memcmp(head + 4, "ftyp", 4) == 0 && head[0] == 0 && head[1] == 0 && head[2] == 0
        && head[3] >= 8)
        return FileFormat::IsoMedia;
    if (startsWith(head, size, "ID3", 3) && head[3] >= 2 && head[3] <= 4)
        return FileFormat::Mp3;
    // An MPEG audio layer III frame header: sync, a version, layer bits 01.
    if (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0 && ((head[1] >> 3) & 3) != 1 && ((head[1] >> 1) & 3) == 1
        && (head[2] >> 4) != 0 && (head[2] >> 4) != 15 && ((head[2] >> 2) & 3) != 3)
        return FileFormat::Mp3;
    if (startsWith(head, size, "OggS\0", 5) && size > 5 && (head[5] & 0x02))
        return FileFormat::Ogg;
    if (startsWith(head, size, "\x1a\x45\xdf\xa3", 4))
        return FileFormat::Matroska;
    if (startsWith(head, size, "\0\0\x01\xba", 4))
        return FileFormat::MpegPs;
    if (startsWith(head, size, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8))
        return FileFormat::Ole2;
    if (startsWith(head, size, "Rar!\x1a\x07", 6))
        return FileFormat::Rar;
    if (startsWith(head, size, "7z\xbc\xaf\x27\x1c", 6))
        return FileFormat::SevenZip;
    if (startsWith(head, size, "8BPS", 4))
        return FileFormat::Psd;
    if (startsWith(head, size, "fLaC", 4))
        return FileFormat::Flac;
    return std::nullopt;
}

uint64_t maximumFileBytes(FileFormat format)
{
    switch (format) {
    case FileFormat::Jpeg:
        return kMaxJpegBytes;
    case FileFormat::Png:
        return kMaxPngBytes;
    case FileFormat::Gif:
        return kMaxGifBytes;
    case FileFormat::Bmp:
        return kMaxBmpBytes;
    case FileFormat::Pdf:
        return kMaxPdfBytes;
    case FileFormat::Zip:
        return kMaxZipBytes;
    case FileFormat::Gzip:
        return kMaxGzipBytes;
    case FileFormat::Sqlite:
        return kMaxSqliteBytes;
    case FileFormat::Riff:
        return kMaxRiffBytes;
    case FileFormat::Tiff:
        return kMaxTiffBytes;
    case FileFormat::IsoMedia:
        return kMaxIsoMediaBytes;
    case FileFormat::Mp3:
        return kMaxMp3Bytes;
    case FileFormat::Ogg:
        return kMaxOggBytes;
    case FileFormat::Matroska:
        return kMaxMatroskaBytes;
    case FileFormat::MpegPs:
        return kMaxMpegPsBytes;
    case FileFormat::Ole2:
        return kMaxOle2Bytes;
    case FileFormat::Rar:
        return kMaxRarBytes;
    case FileFormat::SevenZip:
        return kMaxSevenZipBytes;
    case FileFormat::Psd:
        return kMaxPsdBytes;
    case FileFormat::Flac:
        return kMaxFlacBytes;
    }
    return 0;
}

std::optional<FoundFile> walkFile(FileFormat format, ByteSource &source)
{
    SourceCursor in(source, maximumFileBytes(format));
    switch (format) {
    case FileFormat::Jpeg:
        return walkJpeg(in);
    case FileFormat::Png:
        return walkPng(in);
    case FileFormat::Gif:
        return walkGif(in);
    case FileFormat::Bmp:
        return walkBmp(in);
    case FileFormat::Pdf:
        return walkPdf(in);
    case FileFormat::Zip:
        return walkZip(in);
    case FileFormat::Gzip:
        return walkGzip(in);
    case FileFormat::Sqlite:
        return walkSqlite(in);
    case FileFormat::Riff:
        return walkRiff(in);
    case FileFormat::Tiff:
        return walkTiff(in);
    case FileFormat::IsoMedia:
        return walkIsoMedia(in);
    case FileFormat::Mp3:
        return walkMp3(in);
    case FileFormat::Ogg:
        return walkOgg(in);
    case FileFormat::Matroska:
        return walkMatroska(in);
    case FileFormat::MpegPs:
        return walkMpegPs(in);
    case FileFormat::Ole2:
        return walkOle2(in);
    case FileFormat::Rar:
        return walkRar(in);
    case FileFormat::SevenZip:
        return walkSevenZip(in);
    case FileFormat::Psd:
        return walkPsd(in);
    case FileFormat::Flac:
        return walkFlac(in);
    }
    return std::nullopt;
}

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
constexpr uint64_t kMaxMpegPsBytes = 8 * kGiB; // a DVD title set's files are 1 GiB each
constexpr uint64_t kMaxOle2Bytes = 2 * kGiB;   // the format's 512-byte sectors reach no further
constexpr uint64_t kMaxRarBytes = 64 * kGiB;
constexpr uint64_t kMaxSevenZipBytes = 64 * kGiB;
constexpr uint64_t kMaxPsdBytes = 64 * kGiB; // a large-document (PSB) file
constexpr uint64_t kMaxFlacBytes = 4 * kGiB; // hours of CD-quality sound

// Walks that count steps stop here: no real file has this many segments,
// chunks, blocks or entries, and a loop of them ends.
constexpr uint64_t kMaxSteps = 1 << 22;

bool startsWith(const uint8_t *head, size_t size, const char *text, size_t n)
{
    return size >= n && std::memcmp(head, text, n) == 0;
}

// A Huffman table of a JPEG (DHT): codes of 1..16 bits, canonical; codes
// of up to kJpegFastBits bits are looked up at once.
constexpr int kJpegFastBits = 10;
// An acStep entry: the bits taken in its low six bits, the advance above.
constexpr int kAcAdvanceShift = 6;
constexpr uint16_t kAcBitsMask = (1 << kAcAdvanceShift) - 1;

struct JpegHuffman {
    bool present = false;
    uint16_t fast[1 << kJpegFastBits] = {}; // (length << 8) | symbol; 0 = longer code
    // For AC tables, by the same bits: the bits a coefficient takes (code
    // and value, kAcBitsMask) and how far it moves along the block (the
    // run and itself, or 16 for a run of zeros; 0 for the end of the block);
    // 0 = longer code, or an end-of-bands run that carries bits of its own.
    uint16_t acStep[1 << kJpegFastBits] = {};
    int32_t maxCode[17] = {}; // -1 where no code has that length
    int32_t valuePointer[17] = {};
    int32_t minCode[17] = {};
    uint8_t values[256] = {};

    // False for counts that overfill a length's codes (or give it the
    // code of all ones, which no writer may use).
    bool build(const uint8_t counts[17], const uint8_t *symbols, int total)
    {
        std::memset(fast, 0, sizeof fast);
        std::memset(acStep, 0, sizeof acStep);
        std::memcpy(values, symbols, size_t(total));
        int32_t code = 0;
        int32_t k = 0;
        for (int length = 1; length <= 16; ++length) {
            valuePointer[length] = k;
            minCode[length] = code;
            code += counts[length];
            k += counts[length];
            maxCode[length] = counts[length] ? code - 1 : -1;
            if (code >= (1 << length)) // the all-ones code is never one
                return false;
            for (int32_t c = minCode[length]; length <= kJpegFastBits && c < code; ++c) {
                const int32_t first = c << (kJpegFastBits - length);
                const uint8_t symbol = values[valuePointer[length] + c - minCode[length]];
                const int run = symbol >> 4;
                const int size = symbol & 15;
                const int advance = size ? run + 1 : run == 15 ? 16 : 0;
                const bool ownBits = size == 0 && run > 0 && run < 15;
                for (int32_t j = 0; j < (1 << (kJpegFastBits - length)); ++j) {
                    fast[first + j] = uint16_t((length << 8) | symbol);
                    acStep[first + j] = ownBits ? 0 : uint16_t((advance << kAcAdvanceShift) | (length + size));
                }
            }
            code <<= 1;
        }
        present = true;
        return true;
    }
};

// The bits of a JPEG's entropy-coded data, stuffed FF 00 read as FF; a
// marker ends them (the reader stops before it).
class JpegBits {
public:
    JpegBits(SourceCursor &in, uint64_t at) : in_(in), at_(at) {}

    // Makes at least 49 bits ready, or all that are left: enough for a
    // code and its value bits (at most 31) without another fill.
    void fill()
    {
        if (count_ <= 48)
            refill();
    }
    // The next `n` (1..16) bits of those filled, high first, padded with 0
    // past the end.
    uint32_t peek(int n) const
    {
        const uint64_t bits = count_ >= n ? acc_ >> (count_ - n) : acc_ << (n - count_);
        return uint32_t(bits & ((uint64_t(1) << n) - 1));
    }
    // Drops `n` bits of those filled; false when fewer were left.
    bool skip(int n)
    {
        if (n > count_)
            return false;
        count_ -= n;
        return true;
    }
    // A restart marker RSTn (n = `index` mod 8) after the padding of the
    // current byte, with no data between.
    bool restart(int index)
    {
        count_ -= count_ % 8;
        refill(); // up to the marker, when only it follows
        if (count_ != 0 || !stopped_)
            return false;
        while (in_.u8(at_ + 1) == 0xFF && in_.has(at_ + 2))
            ++at_;
        if (in_.u8(at_) != 0xFF || in_.u8(at_ + 1) != 0xD0 + (index & 7))
            return false;
        at_ += 2;
        left_ = 0; // read on from the new place
        stopped_ = false;
        return true;
    }
    // Where reading stopped: at the marker that ended the data, or past
    // the last byte taken.
    uint64_t at() const { return at_; }

private:
    void refill()
    {
        while (count_ <= 48 && !stopped_) {
            if (left_ < 2 && !reload())
                return;
            const uint8_t byte = bytes_[0];
            if (byte == 0xFF) {
                if (bytes_[1] != 0x00) {
                    stopped_ = true;
                    return;
                }
                take(2);
            } else {
                take(1);
            }
            acc_ = (acc_ << 8) | byte;
            count_ += 8;
        }
    }
    void take(size_t n)
    {
        bytes_ += n;
        left_ -= n;
        at_ += n;
    }
    // The bytes from at_ on again; false (and stopped) where the readable
    // bytes end, after taking a last plain byte.
    bool reload()
    {
        bytes_ = in_.span(at_, left_);
        if (bytes_ && left_ == 1 && in_.has(at_, 2)) {
            // The window ends between two bytes: take them on their own.
            pair_[0] = in_.u8(at_);
            pair_[1] = in_.u8(at_ + 1);
            bytes_ = pair_;
            left_ = 2;
        }
        if (bytes_ && left_ >= 2)
            return true;
        if (bytes_ && left_ == 1 && bytes_[0] != 0xFF) {
            acc_ = (acc_ << 8) | bytes_[0];
            count_ += 8;
            take(1);
        }
        left_ = 0;
        stopped_ = true;
        return false;
    }

    SourceCursor &in_;
    uint64_t at_;
    const uint8_t *bytes_ = nullptr;
    size_t left_ = 0;
    uint8_t pair_[2] = {};
    uint64_t acc_ = 0;
    int count_ = 0;
    bool stopped_ = false;
};

// A symbol whose code is longer than kJpegFastBits bits; -1 for a code
// the table lacks or past the end.
int jpegLongSymbol(JpegBits &bits, const JpegHuffman &table)
{
    const uint32_t peeked = bits.peek(16);
    for (int length = kJpegFastBits + 1; length <= 16; ++length) {
        const int32_t code = int32_t(peeked >> (16 - length));
        if (table.maxCode[length] >= 0 && code <= table.maxCode[length] && code >= table.minCode[length])
            return bits.skip(length) ? table.values[table.valuePointer[length] + code - table.minCode[length]] : -1;
    }
    return -1;
}

// One symbol of `table`, from bits filled by the caller; -1 for a code the
// table lacks or past the end. Most codes are short: one look-up.
inline int jpegSymbol(JpegBits &bits, const JpegHuffman &table)
{
    const uint16_t fast = table.fast[bits.peek(kJpegFastBits)];
    if (fast)
        return bits.skip(fast >> 8) ? fast & 0xFF : -1;
    return jpegLongSymbol(bits, table);
}

// What a JPEG walk knows of the frame when a scan starts.
struct JpegFrame {
    enum class Coding { None, Sequential, Progressive, Other } coding = Coding::None;
    uint32_t width = 0;
    uint32_t height = 0;
    struct Component {
        uint8_t id = 0;
        uint8_t h = 1;
        uint8_t v = 1;
        bool scanned = false;
        uint8_t lowestShift[64]; // the least successive-approximation shift a scan gave
    };
    std::vector<Component> components;
    int hMax = 1;
    int vMax = 1;
    uint16_t restartInterval = 0;
    JpegHuffman dc[4];
    JpegHuffman ac[4];
};

struct JpegScan {
    struct Part {
        size_t component;
        int dcTable;
        int acTable;
    };
    std::vector<Part> parts;
    int ss = 0;
    int se = 63;
    int ah = 0;
    int al = 0;
};

enum class ScanCheck { Decoded, NotDecoded, Broken };

// Decodes the entropy-coded data of `scan` from `at`: every block of the
// frame's components in the scan, with a restart marker in its place after
// every restartInterval units. A file read on past the end of its first
// run into other bytes breaks here: a code the tables lack, coefficients
// past the block's end, a marker before the last block or out of turn.
// AC refinement scans of a progressive frame (whose bits depend on the
// coefficients decoded so far) are not decoded.
ScanCheck decodeJpegScan(SourceCursor &in, uint64_t &at, const JpegFrame &frame, const JpegScan &scan)
{
    const bool progressive = frame.coding == JpegFrame::Coding::Progressive;
    if (frame.height == 0 || (progressive && scan.ss > 0 && scan.ah > 0))
        return ScanCheck::NotDecoded;
    const bool dcOnly = progressive && scan.ss == 0;
    const bool dcRefine = dcOnly && scan.ah > 0;
    for (const JpegScan::Part &part : scan.parts) {
        const bool needsDc = !progressive || (scan.ss == 0 && scan.ah == 0);
        const bool needsAc = !progressive ? true : scan.ss > 0;
        if ((needsDc && !frame.dc[part.dcTable].present) || (needsAc && !frame.ac[part.acTable].present))
            return ScanCheck::NotDecoded;
    }
    if (progressive && scan.ss > 0 && scan.parts.size() != 1)
        return ScanCheck::Broken;
    // Units: MCUs of an interleaved scan, blocks of a single component.
    uint64_t units = 0;
    if (scan.parts.size() == 1) {
        const JpegFrame::Component &c = frame.components[scan.parts[0].component];
        const uint64_t columns = (uint64_t(frame.width) * c.h + frame.hMax - 1) / frame.hMax;
        const uint64_t rows = (uint64_t(frame.height) * c.v + frame.vMax - 1) / frame.vMax;
        units = (columns + 7) / 8 * ((rows + 7) / 8);
    } else {
        units = (frame.width + 8 * uint64_t(frame.hMax) - 1) / (8 * uint64_t(frame.hMax))
            * ((frame.height + 8 * uint64_t(frame.vMax) - 1) / (8 * uint64_t(frame.vMax)));
    }
    JpegBits bits(in, at);
    uint32_t endOfBands = 0;
    for (uint64_t unit = 0; unit < units; ++unit) {
        if (frame.restartInterval && unit > 0 && unit % frame.restartInterval == 0) {
            if (!bits.restart(int(unit / frame.restartInterval - 1)))
                return ScanCheck::Broken;
            endOfBands = 0;
        }
        for (const JpegScan::Part &part : scan.parts) {
            const JpegFrame::Component &c = frame.components[part.component];
            const int blocks = scan.parts.size() == 1 ? 1 : c.h * c.v;
            for (int block = 0; block < blocks; ++block) {
                bits.fill();
                if (dcRefine) {
                    if (!bits.skip(1))
                        return ScanCheck::Broken;
                    continue;
                }
                int k = scan.ss;
                if (scan.ss == 0) {
                    const int size = jpegSymbol(bits, frame.dc[part.dcTable]);
                    if (size < 0 || size > 15 || !bits.skip(size))
                        return ScanCheck::Broken;
                    k = 1;
                }
                if (dcOnly)
                    continue;
                if (endOfBands > 0) {
                    --endOfBands;
                    continue;
                }
                const JpegHuffman &acTable = frame.ac[part.acTable];
                while (k <= scan.se) {
                    bits.fill();
                    // Most coefficients: one look-up gives the bits they
                    // take and how far they move.
                    const uint16_t step = acTable.acStep[bits.peek(kJpegFastBits)];
                    if (step) {
                        const int advance = step >> kAcAdvanceShift;
                        if (!bits.skip(step & kAcBitsMask))
                            return ScanCheck::Broken;
                        if (advance == 0)
                            break;
                        // A coefficient's place must lie in the bands
                        // (a run of zeros may reach one past them).
                        if (advance != 16 && k + advance - 1 > scan.se)
                            return ScanCheck::Broken;
                        k += advance;
                        continue;
                    }
                    const int symbol = jpegSymbol(bits, acTable);
                    if (symbol < 0)
                        return ScanCheck::Broken;
                    const int run = symbol >> 4;
                    const int size = symbol & 15;
                    if (size == 0) {
                        if (run == 15) {
                            k += 16;
                            continue;
                        }
                        if (progressive) {
                            const uint32_t extra = run ? bits.peek(run) : 0;
                            if (!bits.skip(run))
                                return ScanCheck::Broken;
                            endOfBands = (uint32_t(1) << run) + extra - 1;
                        }
                        break;
                    }
                    k += run;
                    if (k > scan.se || !bits.skip(size))
                        return ScanCheck::Broken;
                    ++k;
                }
                if (k > scan.se + 1)
                    return ScanCheck::Broken;
            }
        }
    }
    at = bits.at();
    return ScanCheck::Decoded;
}

// Reads a DHT segment's tables (`at`: its length field) into `frame`.
bool readJpegTables(SourceCursor &in, uint64_t at, uint16_t length, JpegFrame &frame)
{
    uint64_t p = at + 2;
    while (p < at + length) {
        const uint8_t kind = in.u8(p);
        if ((kind >> 4) > 1 || (kind & 15) > 3)
            return false;
        uint8_t counts[17] = {};
        int total = 0;
        for (int i = 1; i <= 16; ++i)
            total += counts[i] = in.u8(p + uint64_t(i));
        if (total > 256 || p + 17 + uint64_t(total) > at + length)
            return false;
        uint8_t symbols[256];
        for (int i = 0; i < total; ++i)
            symbols[i] = in.u8(p + 17 + uint64_t(i));
        JpegHuffman &table = (kind >> 4) ? frame.ac[kind & 15] : frame.dc[kind & 15];
        if (!table.build(counts, symbols, total))
            return false;
        p += 17 + uint64_t(total);
    }
    return true;
}

// Reads a start-of-frame segment (`at`: its length field).
bool readJpegFrame(SourceCursor &in, uint64_t at, uint16_t length, uint8_t marker, JpegFrame &frame)
{
    if (frame.coding != JpegFrame::Coding::None) {
        frame.coding = JpegFrame::Coding::Other; // a second frame: not decoded
        return true;
    }
    const bool huffman = marker == 0xC0 || marker == 0xC1 || marker == 0xC2;
    frame.coding = marker == 0xC2 ? JpegFrame::Coding::Progressive
        : huffman                 ? JpegFrame::Coding::Sequential
                                  : JpegFrame::Coding::Other;
    frame.height = in.be16(at + 3);
    frame.width = in.be16(at + 5);
    const int count = in.u8(at + 7);
    if (length < 8 + 3 * count || count == 0 || frame.width == 0)
        return !huffman;
    for (int i = 0; i < count; ++i) {
        JpegFrame::Component c;
        c.id = in.u8(at + 8 + 3 * uint64_t(i));
        c.h = in.u8(at + 9 + 3 * uint64_t(i)) >> 4;
        c.v = in.u8(at + 9 + 3 * uint64_t(i)) & 15;
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4)
            return !huffman;
        std::memset(c.lowestShift, 0xFF, sizeof c.lowestShift);
        frame.hMax = std::max(frame.hMax, int(c.h));
        frame.vMax = std::max(frame.vMax, int(c.v));
        frame.components.push_back(c);
    }
    return true;
}

// Reads a start-of-scan header (`at`: its length field); false when it
// names a component the frame lacks or gives impossible bands.
bool readJpegScan(SourceCursor &in, uint64_t at, uint16_t length, JpegFrame &frame, JpegScan &scan)
{
    const int count = in.u8(at + 2);
    if (count < 1 || count > 4 || length < 6 + 2 * count)
        return false;
    for (int i = 0; i < count; ++i) {
        const uint8_t id = in.u8(at + 3 + 2 * uint64_t(i));
        const uint8_t tables = in.u8(at + 4 + 2 * uint64_t(i));
        size_t component = 0;
        while (component < frame.components.size() && frame.components[component].id != id)
            ++component;
        if (component == frame.components.size() || (tables >> 4) > 3 || (tables & 15) > 3)
            return false;
        scan.parts.push_back({component, tables >> 4, tables & 15});
    }
    const uint64_t bands = at + 3 + 2 * uint64_t(count);
    scan.ss = in.u8(bands);
    scan.se = in.u8(bands + 1);
    scan.ah = in.u8(bands + 2) >> 4;
    scan.al = in.u8(bands + 2) & 15;
    if (frame.coding == JpegFrame::Coding::Progressive) {
        if (scan.ss > scan.se || scan.se > 63 || (scan.ss == 0 && scan.se != 0))
            return false;
    } else if (frame.coding == JpegFrame::Coding::Sequential && (scan.ss != 0 || scan.se != 63)) {
        scan.se = 63; // some writers leave the bands of a sequential scan unset
        scan.ss = 0;
    }
    for (const JpegScan::Part &part : scan.parts) {
        JpegFrame::Component &c = frame.components[part.component];
        c.scanned = true;
        for (int k = scan.ss; k <= scan.se; ++k)
            c.lowestShift[k] = uint8_t(std::min(int(c.lowestShift[k]), scan.al));
    }
    return true;
}

// JPEG: markers FF xx; segments with a 16-bit big-endian length; after a
// start of scan (DA) the entropy-coded data, decoded with the file's
// Huffman tables to the last block of the scan (decodeJpegScan), then on
// to the next marker that is not a stuffed FF 00 or a restart FF D0..D7.
// The file ends after EOI (D9), when every component of its frame was in
// a scan (and, progressive, every coefficient was brought to its last bit).
// A thumbnail in APP1 lies inside its segment and is passed over with it.
std::optional<FoundFile> walkJpeg(SourceCursor &in, WalkDepth depth)
{
    uint64_t at = 2;
    bool sawFrame = false;
    JpegFrame frame;
    for (uint64_t step = 0; step < kMaxSteps; ++step) {
        if (in.u8(at) != 0xFF || !in.has(at, 2))
            return std::nullopt;
        // Fill bytes before a marker.
        while (in.u8(at + 1) == 0xFF && in.has(at + 2))
            ++at;
        const uint8_t marker = in.u8(at + 1);
        at += 2;
        if (marker == 0xD9) {
            if (!sawFrame)
                return std::nullopt;
            for (const JpegFrame::Component &c : frame.components) {
                if (frame.coding != JpegFrame::Coding::Other && !c.scanned)
                    return std::nullopt;
                if (frame.coding == JpegFrame::Coding::Progressive
                    && std::any_of(std::begin(c.lowestShift), std::end(c.lowestShift),
                                   [](uint8_t s) { return s != 0; }))
                    return std::nullopt;
            }
            return FoundFile{FileFormat::Jpeg, at, "jpg"};
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0x00 || marker == 0xD8)
            return std::nullopt;
        const uint16_t length = in.be16(at);
        if (length < 2 || !in.has(at, length))
            return std::nullopt;
        if ((marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)) {
            sawFrame = true;
            if (!readJpegFrame(in, at, length, marker, frame))
                return std::nullopt;
        } else if (marker == 0xC4 && !readJpegTables(in, at, length, frame)) {
            return std::nullopt;
        } else if (marker == 0xDD && length >= 4) {
            frame.restartInterval = in.be16(at + 2);
        }
        const uint64_t segment = at;
        at += length;
        if (marker != 0xDA)
            continue;
        if (frame.coding == JpegFrame::Coding::Sequential || frame.coding == JpegFrame::Coding::Progressive) {
            JpegScan scan;
            if (!readJpegScan(in, segment, length, frame, scan)
                || (depth == WalkDepth::Full && decodeJpegScan(in, at, frame, scan) == ScanCheck::Broken))
                return std::nullopt;
        }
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
        for (uint64_t from = piece == 0 ? 5 : piece, hit = 0; in.find("%PDF-", 5, from, pieceEnd, hit);
             from = hit + 1) {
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

bool quickWalkLeavesChecks(FileFormat format)
{
    return format == FileFormat::Jpeg;
}

std::optional<FoundFile> walkFile(FileFormat format, ByteSource &source, WalkDepth depth)
{
    SourceCursor in(source, maximumFileBytes(format));
    switch (format) {
    case FileFormat::Jpeg:
        return walkJpeg(in, depth);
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

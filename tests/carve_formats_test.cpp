// The format walkers of the search by file type, over sample files of
// every format (tests/images/make-carve-samples.py) and hostile bytes.
#include "formats/file_formats.h"
#include "support/image_sets.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

// The sample files, written once per build tree.
const ImageSet kSamples{
    QStringLiteral("make-carve-samples.sh"), QStringLiteral("carve-samples"), {QStringLiteral("python3")}, false};

std::optional<FoundFile> walkBytes(const std::vector<uint8_t> &bytes)
{
    const std::optional<FileFormat> format = formatAt(bytes.data(), std::min(bytes.size(), kSignatureBytes));
    if (!format)
        return std::nullopt;
    BufferSource source(bytes.data(), bytes.size());
    return walkFile(*format, source);
}

std::vector<uint8_t> fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    return std::vector<uint8_t>(data.begin(), data.end());
}

} // namespace

// A walker that ends a file at the next header, at the buffer's end, or
// inside its own structure (an embedded thumbnail's EOI, an earlier %%EOF)
// gives a length other than the file's; a kind read wrong gives the wrong
// extension.
TEST(CarveFormats, EverySampleEndsAtItsOwnEndWithItsExtension)
{
    SKIP_WITHOUT_IMAGES(kSamples);
    const QString dir = imageFolder(kSamples.folder);
    const QFileInfoList samples = QDir(dir).entryInfoList(QDir::Files);
    int walked = 0;
    for (const QFileInfo &sample : samples) {
        if (sample.fileName() == QLatin1String("done"))
            continue;
        SCOPED_TRACE(sample.fileName().toStdString());
        std::vector<uint8_t> bytes = fileBytes(sample.filePath());
        const size_t size = bytes.size();
        // Foreign bytes after the file, another file's header among them.
        bytes.insert(bytes.end(), 3000, 0x5A);
        const char other[] = "%PDF-1.4\nPK\x03\x04\xff\xd8\xff\xe0";
        bytes.insert(bytes.end(), other, other + sizeof other);
        bytes.insert(bytes.end(), 5000, 0);
        const std::optional<FoundFile> found = walkBytes(bytes);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->byteLength, size);
        EXPECT_EQ(QString::fromLatin1(found->extension), sample.suffix());
        // Cut short: the structure does not reach its end, nothing offered.
        // (PDF, MP3 and MPEG streams carry no length of their own: cut,
        // they end at their last whole part.)
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(size * 2 / 3));
        static const QStringList kNoOwnLength = {QStringLiteral("pdf"), QStringLiteral("mp3"), QStringLiteral("mpg")};
        if (!kNoOwnLength.contains(sample.suffix())) {
            EXPECT_FALSE(walkBytes(cut)) << "cut at " << cut.size();
        }
        ++walked;
    }
    EXPECT_GE(walked, 12);
}

// Lengths that claim far more than there is, and loops, must end at once
// with nothing offered: a walk over a claimed terabyte, or one that reads
// the same chunk for ever, would hang the search.
TEST(CarveFormats, HostileLengthsEndWithNothing)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    auto bytesOf = [](std::initializer_list<int> values) {
        std::vector<uint8_t> bytes;
        for (int v : values)
            bytes.push_back(uint8_t(v));
        bytes.resize(64 * 1024, 0);
        return bytes;
    };
    const std::vector<Case> cases = {
        {"png chunk of 2 GiB",
         bytesOf({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I',  'H',  'D',  'R',  0,   0,   0,   1,  0,
                  0,    0,   1,   8,   2,  0,  0,  0,  0, 0, 0, 0,  0x7F, 0xFF, 0xFF, 0xF0, 'I', 'D', 'A', 'T'})},
        {"zip entry of 4 GiB", bytesOf({'P', 'K', 3,    4,    20,   0,    0,    0,    8,    0,    0, 0, 0, 0, 0,  0,
                                        0,   0,   0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 'a'})},
        {"zip with a descriptor never found",
         bytesOf({'P', 'K', 3, 4, 20, 0, 8, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'a'})},
        {"riff of 4 GiB", bytesOf({'R', 'I', 'F', 'F', 0xF0, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'})},
        {"sqlite of 2^32 pages",
         bytesOf({'S',  'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't',  ' ',  '3',  0,
                  0x10, 0,   1,   1,   0,   64,  32,  32,  0,   0,   0,   1,   0xFF, 0xFF, 0xFF, 0xFF})},
        {"bmp of 4 GiB", bytesOf({'B', 'M', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 54, 0, 0, 0,  40,
                                  0,   0,   0,    1,    0,    0,    0, 1, 0, 0, 0,  1, 0, 24, 0})},
        {"jpeg segments to the end", bytesOf({0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF})},
        {"gif sub-blocks past the end", bytesOf({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x21, 0xF9, 0xFF})},
        {"pdf without an end", bytesOf({'%', 'P', 'D', 'F', '-', '1', '.', '4'})},
        {"gzip of garbage", bytesOf({0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"tiff directory pointing at itself",
         bytesOf({'I', 'I', '*', 0, 8, 0, 0, 0, 1, 0, 0, 1, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0})},
        {"mp4 box of 2^64 bytes",
         bytesOf({0, 0, 0, 16, 'f', 't', 'y', 'p', 'i',  's',  'o',  'm',  0,    0,    0,    0,
                  0, 0, 0, 1,  'm', 'o', 'o', 'v', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"matroska segment of 2^56 bytes",
         bytesOf({0x1A, 0x45, 0xDF, 0xA3, 0x81, 0x00, 0x18, 0x53, 0x80, 0x67, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                  0xFE})},
        {"ole2 with 2^32 FAT sectors",
         bytesOf({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0,    0, 0, 0, 0,    0,    0,    0,
                  0,    0,    0,    0,    0,    0,    0,    0,    0x3E, 0, 3, 0, 0xFE, 0xFF, 9,    0,
                  6,    0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"ogg page chain without its last page",
         bytesOf({'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"flac of unknown length", bytesOf({'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0x10, 0, 0x10, 0})},
        {"psd rows claiming 4 GiB",
         bytesOf({'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 1, 0, 0, 0, 1, 0, 0, 0, 8, 0, 3})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(formatAt(c.bytes.data(), kSignatureBytes));
        EXPECT_FALSE(walkBytes(c.bytes));
    }
}

// A file read straight on past the end of its first run takes in whatever
// lies there: noise, or the rest of another file of its type that ends as
// such a file ends (a JPEG's entropy data and its EOI, a ZIP's central
// directory). Each splice below must not be offered as a whole file: the
// JPEG's scan does not decode to its frame's blocks, the ZIP's directory
// does not fit its entries.
TEST(CarveFormats, SplicedFilesAreNotOfferedWhole)
{
    SKIP_WITHOUT_IMAGES(kSamples);
    const QString dir = imageFolder(kSamples.folder);
    const auto sample = [&](const char *name) { return fileBytes(dir + QLatin1Char('/') + QLatin1String(name)); };
    std::vector<uint8_t> noise(256 * 1024);
    uint32_t seed = 12345;
    for (uint8_t &b : noise) {
        seed = seed * 1103515245 + 12345;
        b = uint8_t(seed >> 24);
    }
    struct Case {
        const char *head; // the file whose first run is kept
        const char *tail; // what follows it: another sample, or noise
        double headShare; // how much of the head file
        double tailShare; // from how far into the tail file
    };
    const Case cases[] = {
        {"plasma.jpg", "small.jpg", 0.4, 0.5},   {"plasma.jpg", "progressive.jpg", 0.4, 0.5},
        {"small.jpg", "plasma.jpg", 0.5, 0.6},   {"progressive.jpg", "plasma.jpg", 0.5, 0.7},
        {"restart.jpg", "plasma.jpg", 0.5, 0.5}, {"plasma.jpg", nullptr, 0.4, 0},
        {"archive.zip", "tool.jar", 0.5, 0.5},   {"letter.docx", "archive.zip", 0.5, 0.8},
        {"archive.zip", nullptr, 0.5, 0},
    };
    int spliced = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.head) + " + " + (c.tail ? c.tail : "noise"));
        const std::vector<uint8_t> head = sample(c.head);
        const std::vector<uint8_t> tail = c.tail ? sample(c.tail) : noise;
        if (head.empty() || tail.empty())
            continue; // a sample that could not be made (no convert)
        std::vector<uint8_t> bytes(head.begin(), head.begin() + long(double(head.size()) * c.headShare) / 512 * 512);
        bytes.insert(bytes.end(), tail.begin() + long(double(tail.size()) * c.tailShare), tail.end());
        bytes.insert(bytes.end(), 8192, 0);
        const std::optional<FoundFile> found = walkBytes(bytes);
        EXPECT_FALSE(found) << "offered " << found->byteLength << " bytes";
        ++spliced;
    }
    EXPECT_GE(spliced, 3);
}

// Files recognised by their own bytes, with no file system to say where
// they lie: each format's signature, and a walker that follows the file's
// own structure (segments, chunks, blocks, a header's size, a central
// directory, pages) to where it ends. Never "up to the next header": a
// file whose structure does not check out is not offered.
#pragma once

#include "formats/byte_source.h"

#include <cstddef>
#include <cstdint>
#include <optional>

enum class FileFormat {
    Jpeg,
    Png,
    Gif,
    Bmp,
    Pdf,
    Zip,
    Gzip,
    Sqlite,
    Riff,
    Tiff,
    IsoMedia,
    Mp3,
    Ogg,
    Matroska,
    MpegPs,
    Ole2,
    Rar,
    SevenZip,
    Psd,
    Flac,
};

// Bytes of a file's start that formatAt looks at.
constexpr size_t kSignatureBytes = 32;

// The format whose signature starts `head` (the first bytes of a sector);
// none for bytes that start no known file.
std::optional<FileFormat> formatAt(const uint8_t *head, size_t size);

// The most bytes a file of `format` may have: a claimed length beyond it is
// taken for a damaged or foreign header.
uint64_t maximumFileBytes(FileFormat format);

// A file found at offset 0 of a source.
struct FoundFile {
    FileFormat format;
    uint64_t byteLength = 0;
    // The name's extension, by what the file holds (a ZIP archive that
    // holds a word-processor document is "docx").
    const char *extension = "";
};

// How far a walk checks a file's structure. Quick leaves out the one
// costly check (a JPEG's entropy-coded data is scanned for its next marker,
// not decoded), so a file it ends may still fail the full walk; a file that
// checks out ends at the same byte either way.
enum class WalkDepth { Full, Quick };

// Follows the file of `format` that starts at offset 0 of `source` to its
// end, reading no further than maximumFileBytes(format) and the source's
// size. None when its structure does not check out.
std::optional<FoundFile> walkFile(FileFormat format, ByteSource &source, WalkDepth depth = WalkDepth::Full);

// Whether a quick walk of `format` leaves a check out.
bool quickWalkLeavesChecks(FileFormat format);

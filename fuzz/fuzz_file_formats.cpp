// The format walkers of the search by file type over any bytes: each walk
// ends, reads nothing past its source, and ends no file past the bytes
// there are or past its format's largest size.
#include "formats/file_formats.h"
#include "fuzz_support.h"

#include <cstdlib>

namespace {

constexpr FileFormat kFormats[] = {FileFormat::Jpeg, FileFormat::Png,      FileFormat::Gif,      FileFormat::Bmp,
                                   FileFormat::Pdf,  FileFormat::Zip,      FileFormat::Gzip,     FileFormat::Sqlite,
                                   FileFormat::Riff, FileFormat::Tiff,     FileFormat::IsoMedia, FileFormat::Mp3,
                                   FileFormat::Ogg,  FileFormat::Matroska, FileFormat::MpegPs,   FileFormat::Ole2,
                                   FileFormat::Rar,  FileFormat::SevenZip, FileFormat::Psd,      FileFormat::Flac};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Every walker over the same bytes, whatever their signature says: a
    // walker must not trust that its caller tested the signature.
    for (const FileFormat format : kFormats) {
        BufferSource source(data, size);
        const std::optional<FoundFile> found = walkFile(format, source);
        if (found && (found->byteLength > size || found->byteLength > maximumFileBytes(format)))
            abort();
        fuzz::keep(found ? found->byteLength : 0);
    }
    fuzz::keep(formatAt(data, size) ? 1 : 0);
    return 0;
}

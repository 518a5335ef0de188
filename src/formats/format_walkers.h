// The walkers of the formats beyond the first pictures and documents:
// each follows its file's own structure to where it ends (see
// formats/file_formats.h). Shared by file_formats.cpp only.
#pragma once

#include "formats/file_formats.h"

#include <optional>

std::optional<FoundFile> walkTiff(SourceCursor &in);
std::optional<FoundFile> walkIsoMedia(SourceCursor &in);
std::optional<FoundFile> walkMp3(SourceCursor &in);
std::optional<FoundFile> walkOgg(SourceCursor &in);
std::optional<FoundFile> walkMatroska(SourceCursor &in);
std::optional<FoundFile> walkMpegPs(SourceCursor &in);
std::optional<FoundFile> walkOle2(SourceCursor &in);
std::optional<FoundFile> walkRar(SourceCursor &in);
std::optional<FoundFile> walkSevenZip(SourceCursor &in);
std::optional<FoundFile> walkPsd(SourceCursor &in);
std::optional<FoundFile> walkFlac(SourceCursor &in);

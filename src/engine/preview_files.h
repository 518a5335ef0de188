// The preview files: the clicked file's contents are written to a fixed
// file in a private data folder, and the preview window draws from there.
//
//   temp   the previewed picture
//   temp2  a fixed picture: the background of text previews and the
//          fallback shown when a picture cannot be loaded
//   temp3  the previewed text file
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

class QByteArray;

// The preview of the file last clicked in the result tree.
struct PreviewState {
    // Name and lower-case suffix of the clicked file; the preview window
    // reads them when a click shows the preview.
    QString name;
    QString suffix;
    // Path of the preview file written by the last preview extraction; the
    // extraction sets it, callers that want to know clear it first.
    QString lastWritten;
    // Why the clicked file is not shown (too large, a type that is not
    // previewed); the preview window shows this text instead of the
    // file. Empty while the file is shown.
    QString note;
};

// A preview shows a picture or a text: larger data is not written to the
// preview folder (a size field from the disk may claim anything).
constexpr uint64_t kMaxPreviewBytes = uint64_t(256) << 20;

enum class PreviewKind { Picture, Text, None };

// What a suffix previews as (exact comparison, the suffix already in lower
// case): pictures "jpg", "bmp", "gif", "jpeg", "ico", "tiff", "png"; texts
// "txt", "c", "h", "cpp", "htm", "html", and the everyday text formats
// "log", "csv", "xml", "json", "md", "ini".
PreviewKind previewKind(const QString &suffix);

// The folder "data" in the user's application-data folder, created private
// (owner only) when missing, with the fallback picture temp2 installed from
// the embedded resources when it is not there. Preview files never go to a
// shared temporary folder, where another user could plant a link in their
// place or read what was previewed. Empty text when a link or a file is in
// the folder's place: nothing is previewed then.
QString previewDataFolder();

// The preview files; empty text without a usable preview folder.
QString previewPicturePath();  // data/temp
QString previewFallbackPath(); // data/temp2
QString previewTextPath();     // data/temp3

// The preview file a suffix is written to, or empty text for a suffix that
// is not previewed (or without a usable preview folder).
QString previewFileFor(const QString &suffix);

// The preview window's texts for a file it does not show.
QString previewTooLargeNote(const QString &name);
QString previewUnsupportedNote(const QString &name);

// A text longer than this is shown by its first part only: the text view
// lays out every line it is given, which takes seconds for megabytes.
constexpr int kShownTextBytes = 512 << 10;

// The text of a previewed text file, as the preview window shows it. A
// byte-order mark names the encoding: UTF-8, or UTF-16 in either byte order
// (what Windows Notepad writes as "Unicode"). Without one, text that is
// valid UTF-8 and not plain ASCII is read as UTF-8, any other text as GBK
// (the encoding of Chinese Windows text files; plain ASCII reads the same in
// both). No text for what cannot be decoded: a UTF-32 mark, or bytes that
// break the encoding their mark names. `cutShort`: the bytes are the first
// part of a longer file, so a character cut off at their end is dropped
// rather than counted as broken.
std::optional<QString> decodePreviewText(const QByteArray &bytes, bool cutShort = false);

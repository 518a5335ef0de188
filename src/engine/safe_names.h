// Names from the disk are outside input: a record can hold "/", "..", NUL,
// control characters or a name longer than any file system takes. Every
// use of such a name in a path goes through safeName, which makes it safe
// for that use.
#pragma once

#include <QString>

enum class NameUse {
    // One path component below a destination folder (a copied file or
    // folder): "/" and NUL become "_", "." and ".." become "_." and "_..",
    // spaces and dots at the end are dropped ("_" when nothing is left),
    // a name too long for a Linux file name (255 bytes of UTF-8) is
    // shortened with its suffix kept.
    PathComponent,
    // The same for a volume root, whose own name "." keeps meaning "the
    // destination itself".
    VolumeRootComponent,
    // Only the type suffix ("." and what follows the last dot), for files
    // named after the type alone (the file-type icon lookup): separators,
    // control characters and NUL removed, at most 32 bytes; empty for a
    // name without a usable suffix.
    TypeSuffix,
};

QString safeName(const QString &name, NameUse use);

// The one form in which outside text (names, labels, paths, texts built
// from them) is shown: on a terminal, in a message box, on the status
// line. Characters that a terminal or a reader would take as layout or as
// commands are written as visible escapes: the C0 controls, DEL and the C1
// controls (U+0080 to U+009F, 8-bit CSI among them) as \xHH, the line and
// paragraph separators U+2028 and U+2029 as \uHHHH. The characters of
// `alsoEscaped` (each below U+0100) are written as \xHH too: with "\" among
// them the result reads back exactly (unescapeVisibleText); without it a
// name that holds "\x1b" as text looks like one that held ESC.
QString visibleText(const QString &text, QLatin1String alsoEscaped = QLatin1String(""));
// A text of several lines (a message box's) as shown: its own line breaks
// kept, every other control character of each line escaped by visibleText.
// Names inside such a text are escaped where it is built, so none of them
// can start a line of its own.
QString visibleLines(const QString &text);
// The inverse of visibleText for a text whose "\" was escaped: \xHH and
// \uHHHH become their characters; a "\" followed by anything else stays.
QString unescapeVisibleText(const QString &text);

// The `number`th name (2, 3, …) for a copied item whose name `name` (a
// safe path component) is taken by another item of the same copy:
// "name (2)". A file keeps its type suffix after the number ("名字 (2).txt");
// a folder gets the number at the end. The stem is shortened as needed so
// the name stays within a Linux file name's 255 bytes.
QString numberedName(const QString &name, int number, bool keepSuffix);

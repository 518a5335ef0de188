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

// The `number`th name (2, 3, …) for a copied item whose name `name` (a
// safe path component) is taken by another item of the same copy:
// "name (2)". A file keeps its type suffix after the number ("名字 (2).txt");
// a folder gets the number at the end. The stem is shortened as needed so
// the name stays within a Linux file name's 255 bytes.
QString numberedName(const QString &name, int number, bool keepSuffix);

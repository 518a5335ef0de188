// Files of the test trees: their bytes and sha256, the manifests the image
// scripts write beside their images, and what a copy left below a folder.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

// The whole file; empty when it cannot be read.
QByteArray fileBytes(const QString &path);
// Writes the whole file; false when it could not.
bool writeFile(const QString &path, const QByteArray &bytes);
// `n` seeded bytes, each unlike its neighbours near and far, so a byte from
// the wrong place never compares equal; the same for the same seed.
QByteArray seededBytes(int n, uint32_t seed);
// sha256 in hex of a file ("<missing>" when it cannot be read) or of bytes.
QByteArray sha256Of(const QString &path);
QByteArray sha256OfBytes(const QByteArray &bytes);

// The tab-separated fields of every non-empty line of a manifest.
std::vector<QList<QByteArray>> manifestLines(const QString &path);
// A manifest of "SHA256 TAB PATH" lines: path -> sha256.
std::map<QString, QByteArray> hashManifest(const QString &path);

// A manifest of "d TAB PATH" and "f TAB SIZE TAB SHA256 TAB PATH" lines:
// the folders and files of a volume, paths relative to its root.
struct ManifestEntry {
    bool folder = false;
    uint64_t size = 0;
    QByteArray sha256; // hex
    QString path;
};
std::vector<ManifestEntry> treeManifest(const QString &path);

// Every file below `root` (hidden and system ones too; links are listed,
// never followed): path relative to `root` -> full path; with
// FilesAndFolders the folders too, as "d".
enum class Below { Files, FilesAndFolders };
std::map<QString, QString> filesBelow(const QString &root, Below what = Below::Files);
// The same files: relative path -> sha256.
std::map<QString, QByteArray> hashesBelow(const QString &root);

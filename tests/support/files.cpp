/*
 * Reads, writes and hashes files, parses tab-separated manifests and walks folder trees. Both
 * manifest parsers take their fields from one line splitter and pass over lines of another shape.
 * The hashes of a tree are built on its listing, so the two have the same keys.
 */
#include "support/files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray seededBytes(int n, uint32_t seed)
{
    QByteArray b(n, 0);
    // The + 1 keeps seed 0 from starting at state 0, which the shifts and xors below would never
    // leave. Seed 0 starts at 1, and the first round makes it 0x42021.
    uint32_t x = seed * 2654435761u + 1;
    for (int i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The top byte of the 32-bit state is the one kept.
        b[i] = char(x >> 24);
    }
    return b;
}

QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    // The marker is not 64 hex digits, so it can't equal the hash of a real file, not even an
    // empty one.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

QByteArray sha256OfBytes(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

std::vector<QList<QByteArray>> manifestLines(const QString &path)
{
    std::vector<QList<QByteArray>> lines;
    for (const QByteArray &line : fileBytes(path).split('\n'))
        if (!line.isEmpty())
            lines.push_back(line.split('\t'));
    return lines;
}

std::map<QString, QByteArray> hashManifest(const QString &path)
{
    std::map<QString, QByteArray> entries;
    // If a path is listed twice, the later line wins.
    for (const QList<QByteArray> &f : manifestLines(path))
        if (f.size() == 2)
            entries[QString::fromUtf8(f[1])] = f[0];
    return entries;
}

std::vector<ManifestEntry> treeManifest(const QString &path)
{
    std::vector<ManifestEntry> entries;
    for (const QList<QByteArray> &f : manifestLines(path)) {
        // The field count is checked before any field is read. "f", "5", "ab12", "docs/a.txt"
        // becomes a file of 5 bytes with hash "ab12".
        if (f.size() == 2 && f[0] == "d")
            entries.push_back({true, 0, {}, QString::fromUtf8(f[1])});
        else if (f.size() == 4 && f[0] == "f")
            entries.push_back({false, f[1].toULongLong(), f[2], QString::fromUtf8(f[3])});
    }
    return entries;
}

std::map<QString, QString> filesBelow(const QString &root, Below what)
{
    std::map<QString, QString> files;
    const QDir top(root);
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // isDir() follows links, so a link to a folder must be ruled out by isSymLink(); it is
        // then listed as a file, and the walk doesn't enter it.
        const bool folder = info.isDir() && !info.isSymLink();
        if (!folder)
            files[top.relativeFilePath(info.filePath())] = info.filePath();
        else if (what == Below::FilesAndFolders)
            files[top.relativeFilePath(info.filePath())] = QStringLiteral("d");
    }
    return files;
}

std::map<QString, QByteArray> hashesBelow(const QString &root)
{
    std::map<QString, QByteArray> hashes;
    // Asks for files only, since the "d" that stands for a folder is not a path to hash.
    for (const auto &[relative, path] : filesBelow(root))
        hashes[relative] = sha256Of(path);
    return hashes;
}

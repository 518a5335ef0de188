// The search by file type on real images (tests/images/make-carve-volume.sh):
// an NTFS volume whose $MFT and $MFTMirr were zeroed, and hostile floods.
// Run through salvagent-cli, as a person would: carve, tick, copy.
#include "support/cli_run.h"
#include "support/files.h"
#include "support/image_sets.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const ImageSet kCarveImages{QStringLiteral("make-carve-volume.sh"),
                            QStringLiteral("carve"),
                            {QStringLiteral("mkntfs"), QStringLiteral("ntfs-3g"), QStringLiteral("sfdisk"),
                             QStringLiteral("python3"), QStringLiteral("flock")}};

QString carveImagePath(const QString &name)
{
    return imageIn(kCarveImages, name);
}

// Every file below `dir`: its hash, by extension.
QMap<QString, QList<QByteArray>> hashesByExtension(const QString &dir)
{
    QMap<QString, QList<QByteArray>> hashes;
    for (const auto &[relative, path] : filesBelow(dir))
        if (QFileInfo(path).fileName() != QLatin1String("done"))
            hashes[QFileInfo(path).suffix()].append(sha256Of(path));
    return hashes;
}

// salvagent-cli on `image`: carve its disk-list row `row`, tick what was
// found, copy it into `out`.
CliRun carveAndCopy(const QString &image, int row, const QString &out)
{
    return runCli({QStringLiteral("--drive"), image, QStringLiteral("carve"), QString::number(row),
                   QStringLiteral("status"), QStringLiteral("tick"), QStringLiteral("#0"), QStringLiteral("copy"),
                   out});
}

} // namespace

// With no MFT record left, every file the volume held (the second copies
// of two of them included) must come back byte for byte, under its
// type's extension: a walker that ends a file early or late, a search
// that skips a cluster start or a copy that writes the wrong range loses
// some.
TEST(CarveVolume, EveryFileOfAVolumeWithoutMftComesBackByteForByte)
{
    SKIP_WITHOUT_IMAGES(kCarveImages);
    QMap<QString, QList<QByteArray>> written = hashesByExtension(carveImagePath(QStringLiteral("samples")));
    // The second copies the image script wrote.
    written[QStringLiteral("png")].append(sha256Of(carveImagePath(QStringLiteral("samples/noise.png"))));
    const QMap<QString, QList<QByteArray>> album = hashesByExtension(carveImagePath(QStringLiteral("album")));
    for (auto it = album.begin(); it != album.end(); ++it)
        written[it.key()].append(it.value());
    if (QFile::exists(carveImagePath(QStringLiteral("samples/plasma.jpg")))) {
        written[QStringLiteral("jpg")].append(sha256Of(carveImagePath(QStringLiteral("samples/plasma.jpg"))));
        // The copy of plain.pdf between the fragmented JPEG's runs.
        written[QStringLiteral("pdf")].append(sha256Of(carveImagePath(QStringLiteral("samples/plain.pdf"))));
    }

    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const CliRun r = carveAndCopy(carveImagePath(QStringLiteral("nomft.img")), 0, out.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QMap<QString, QList<QByteArray>> recovered = hashesByExtension(out.path());
    for (auto it = written.begin(); it != written.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        QList<QByteArray> expected = it.value();
        QList<QByteArray> got = recovered.value(it.key());
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
    }
    EXPECT_EQ(recovered.keys(), written.keys());
}

// A JPEG and a ZIP in two runs with noise between them: read straight on,
// neither checks out, so neither is offered, not under a generated name
// and not under the name the root's index block still gives it (with its
// true size). A walker that took the noise for the file's rest would offer
// a wrong file; one whose length then matched the entry would put it under
// the real name. (The whole-volume test above sees any such extra file.)
TEST(CarveVolume, FragmentedFilesAreNotOfferedWholeAndWrong)
{
    SKIP_WITHOUT_IMAGES(kCarveImages);
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const CliRun r = carveAndCopy(carveImagePath(QStringLiteral("nomft.img")), 0, out.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    QMap<QString, QByteArray> fragmented;
    QDirIterator originals(carveImagePath(QStringLiteral("fragmented")), QDir::Files);
    while (originals.hasNext()) {
        const QString path = originals.next();
        fragmented[QFileInfo(path).fileName()] = sha256Of(path);
    }
    ASSERT_TRUE(fragmented.contains(QStringLiteral("分卷 碎片.zip")));
    int offered = 0;
    QDirIterator it(out.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QFileInfo(path).fileName();
        if (fragmented.contains(name)) {
            ++offered;
            EXPECT_EQ(sha256Of(path), fragmented[name]) << name.toStdString();
        }
    }
    EXPECT_EQ(offered, 0);
}

// The album's folders kept their index blocks when the MFT was zeroed:
// every picture there (each of its own size) must come back under its own
// name in its own folder, byte for byte, with its times. A search that
// skipped the blocks, a fix-up left out (names cut at sector ends) or a
// folder chain read wrong puts them under generated names or elsewhere.
TEST(CarveVolume, FilesInFoldersWithSurvivingIndexBlocksGetTheirNamesBack)
{
    SKIP_WITHOUT_IMAGES(kCarveImages);
    // The image was made before this: its entries' times are older.
    const QDateTime before = QDateTime::currentDateTime();
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const CliRun r = carveAndCopy(carveImagePath(QStringLiteral("nomft.img")), 0, out.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QString album = carveImagePath(QStringLiteral("album"));
    const QString copied = out.path() + QLatin1Char('/') + QStringLiteral("按类型找到的文件");
    int files = 0;
    QDirIterator it(album, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString original = it.next();
        const QString relative = QDir(album).relativeFilePath(original);
        SCOPED_TRACE(relative.toStdString());
        ++files;
        const QString back = copied + QLatin1Char('/') + relative;
        ASSERT_TRUE(QFile::exists(back));
        EXPECT_EQ(sha256Of(back), sha256Of(original));
        // The entry's modification time, not the time of the copy.
        EXPECT_LT(QFileInfo(back).lastModified(), before);
    }
    EXPECT_EQ(files, 40);
}

// On a volume whose MFT reads, the files in use are in its own tree: the
// search looks at the free clusters only, says so, and finds the deleted
// files there, each once. A search of every cluster would list the files
// in use again; one that read the bitmap wrong would miss deleted ones.
TEST(CarveVolume, SoundVolumeSearchesOnlyItsFreeClusters)
{
    SKIP_WITHOUT_IMAGES(kCarveImages);
    QMap<QString, QList<QByteArray>> deleted;
    for (const char *name : {"plain.pdf", "updated.pdf", "letter.docx", "note.odt", "sheet.xlsx", "data.sqlite"}) {
        const QString path = carveImagePath(QStringLiteral("samples/") + QString::fromLatin1(name));
        deleted[QFileInfo(path).suffix()].append(sha256Of(path));
    }
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const CliRun r = carveAndCopy(carveImagePath(QStringLiteral("deleted.img")), 0, out.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(QString::fromUtf8(r.out).contains(QStringLiteral("只搜索了空闲簇"))) << r.out.constData();
    QMap<QString, QList<QByteArray>> recovered = hashesByExtension(out.path());
    for (auto it = recovered.begin(); it != recovered.end(); ++it)
        std::sort(it.value().begin(), it.value().end());
    for (auto it = deleted.begin(); it != deleted.end(); ++it)
        std::sort(it.value().begin(), it.value().end());
    EXPECT_EQ(recovered, deleted);
}

// A signature in every sector must end with bounded results: nothing
// where no file checks out (a JPEG start without its end, a PNG chunk or
// ZIP entry claiming gigabytes), one file per sector where each sector
// holds a whole one. A search that walked each claim, or offered files
// that do not check out, would hang or list thousands of wrong files.
TEST(CarveVolume, SignatureFloodsEndWithBoundedResults)
{
    SKIP_WITHOUT_IMAGES(kCarveImages);
    struct Case {
        const char *image;
        int files;
    };
    const Case cases[] = {{"flood-jpeg.img", 0}, {"flood-png.img", 0}, {"flood-zip.img", 0}, {"flood-gif.img", 2048},
                          {"flood-tiff.img", 0}, {"flood-mp4.img", 0}, {"flood-riff.img", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.image);
        const CliRun r = runCli({QStringLiteral("--drive"), carveImagePath(QString::fromLatin1(c.image)),
                                 QStringLiteral("carve"), QStringLiteral("0"), QStringLiteral("status")},
                                CliLimits(120));
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_TRUE(QString::fromUtf8(r.out).contains(QStringLiteral("找到 %1 个文件").arg(c.files)))
            << r.out.constData();
    }
}

// File-type icons through a temporary file.
#include "engine/file_icons.h"
#include "support/desktop_icons_ui.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QStringList criticalMessages;

void recordMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtCriticalMsg)
        criticalMessages << QStringLiteral("%1: %2").arg(QString::fromLatin1(context.category), message);
}

// Every test process gets a temporary folder of its own, so files that a
// test running beside it leaves there for a moment are never counted.
class PrivateTempPath {
public:
    PrivateTempPath() : wasSet_(qEnvironmentVariableIsSet("TMPDIR")), saved_(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(dir_.path()));
    }
    ~PrivateTempPath()
    {
        if (wasSet_)
            qputenv("TMPDIR", saved_);
        else
            qunsetenv("TMPDIR");
    }

private:
    QTemporaryDir dir_;
    bool wasSet_;
    QByteArray saved_;
};

QStringList temporaryLeftovers()
{
    return QDir(QDir::tempPath())
        .entryList(QStringList{QCoreApplication::applicationName() + QStringLiteral("_*")}, QDir::Files | QDir::Hidden);
}

// A user interface without a desktop, as the command-line tool's: empty
// icons. It notes every file it is asked about and whether it was there.
class RecordingIconsUi : public HeadlessUi {
public:
    RecordingIconsUi() : HeadlessUi(nullptr) {}
    QIcon fileIcon(const QString &path) const override
    {
        asked << path;
        existed << QFileInfo::exists(path);
        return QIcon();
    }
    mutable QStringList asked;
    mutable QList<bool> existed;
};

} // namespace

// Names the platform accepts get an icon and leave no temporary file behind.
TEST(FileIcons, IconsWithoutLeftovers)
{
    testApp();
    DesktopIconsUi ui;
    EngineState state(&ui, nullptr, nullptr);
    const PrivateTempPath privateTemp;
    const QStringList before = temporaryLeftovers();
    for (const QString &name : {QStringLiteral("report.txt"), QStringLiteral("photo.jpg"), QStringLiteral("no suffix"),
                                QStringLiteral("数据恢复.doc"), QStringLiteral("XXXXXX.bin")}) {
        SCOPED_TRACE(name.toStdString());
        const QIcon icon = iconForFileName(state, name);
        EXPECT_FALSE(icon.isNull());
    }
    EXPECT_EQ(temporaryLeftovers(), before);

    // A name without a suffix gets the generic file icon; a known suffix
    // gets its own.
    const auto image = [](const QIcon &icon) { return icon.pixmap(32).toImage(); };
    const QIcon generic = ui.provider.icon(QFileIconProvider::File);
    EXPECT_EQ(image(iconForFileName(state, QStringLiteral("README"))), image(generic));
    EXPECT_EQ(image(iconForFileName(state, QStringLiteral("notes.txt"))),
              image(iconForFileName(state, QStringLiteral("other.txt"))));
}

// Guards: a name from the disk that steers the temporary file's path
// ("a/../../x/ESCAPED.txt") made it outside the temporary folder. Only the
// type suffix reaches the path, so such names get their type's icon and
// nothing is made anywhere else.
TEST(FileIcons, NamesFromTheDiskNeverSteerTheTemporaryFile)
{
    testApp();
    DesktopIconsUi ui;
    EngineState state(&ui, nullptr, nullptr);
    QTemporaryDir canary;
    const QString temp = canary.path() + QStringLiteral("/a/b/c/tmp");
    ASSERT_TRUE(QDir().mkpath(temp));
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp));
    criticalMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessages);
    const QIcon steered = iconForFileName(state, QStringLiteral("a/../../../../x/ESCAPED.txt"));
    const QIcon control = iconForFileName(state, QString::fromUtf8("x\\..\\y\x01\x7f.t/x\nt"));
    qInstallMessageHandler(previous);
    qputenv("TMPDIR", saved);
    const auto image = [](const QIcon &icon) { return icon.pixmap(32).toImage(); };
    EXPECT_EQ(image(steered), image(iconForFileName(state, QStringLiteral("notes.txt"))));
    EXPECT_FALSE(control.isNull());
    EXPECT_TRUE(criticalMessages.isEmpty());
    QStringList everything;
    QDirIterator it(canary.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        everything << it.next().mid(canary.path().size());
    everything.sort();
    EXPECT_EQ(everything,
              (QStringList{QStringLiteral("/a"), QStringLiteral("/a/b"), QStringLiteral("/a/b/c"),
                           QStringLiteral("/a/b/c/tmp")}));
}

// A temporary folder that cannot be written: no icon, one critical
// message, and the failure is not cached.
TEST(FileIcons, UnwritableTemporaryFolderLogsOneCriticalMessage)
{
    testApp();
    DesktopIconsUi ui;
    EngineState state(&ui, nullptr, nullptr);
    // A folder nobody can create files in, root included.
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", "/proc");
    criticalMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessages);
    const QIcon icon = fileRowIcon(state, QStringLiteral("inside.txt"));
    qInstallMessageHandler(previous);
    qputenv("TMPDIR", saved);
    EXPECT_TRUE(icon.isNull());
    ASSERT_EQ(criticalMessages.size(), 1);
    EXPECT_TRUE(criticalMessages[0].startsWith(QStringLiteral("default: failed to write temporary file")))
        << criticalMessages[0].toStdString();
    EXPECT_TRUE(state.fileIconCache.isEmpty());
}

// Guards: empty icons (no desktop) taken for failures, which would make a
// temporary file for every row of a big folder and log names refused
// after their type was already known.
TEST(FileIcons, EmptyIconsAreMadeOncePerType)
{
    testApp();
    RecordingIconsUi ui;
    EngineState state(&ui, nullptr, nullptr);
    const PrivateTempPath privateTemp;
    const QStringList before = temporaryLeftovers();
    criticalMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessages);
    for (const QString &name :
         {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("README"), QStringLiteral("LICENSE"),
          QStringLiteral("folder/known.txt"), QStringLiteral("folder/new.doc"), QStringLiteral("later.doc")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(fileRowIcon(state, name).isNull());
    }
    qInstallMessageHandler(previous);

    // One file per type, each there while asked about and named by its
    // type suffix (names without one share one type).
    const QStringList suffixes = {QStringLiteral("_XXXXXX.txt"), QStringLiteral("_XXXXXX"),
                                  QStringLiteral("_XXXXXX.doc")};
    ASSERT_EQ(ui.asked.size(), suffixes.size());
    for (int i = 0; i < suffixes.size(); ++i) {
        SCOPED_TRACE(suffixes[i].toStdString());
        EXPECT_TRUE(ui.existed[i]);
        const QString fileName = QFileInfo(ui.asked[i]).fileName();
        EXPECT_EQ(fileName.size(), QCoreApplication::applicationName().size() + suffixes[i].size());
        EXPECT_TRUE(fileName.endsWith(suffixes[i].mid(7)));
        EXPECT_EQ(QFileInfo(ui.asked[i]).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    }
    EXPECT_TRUE(criticalMessages.isEmpty());
    EXPECT_EQ(state.fileIconCache.size(), 3);
    EXPECT_EQ(temporaryLeftovers(), before);
}

// File-type icons through a temporary file.
#include "engine/headless_ui.h"
#include "engine/file_icons.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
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
class PrivateTempPath
{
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
        .entryList(QStringList{QCoreApplication::applicationName() + QStringLiteral("_*")},
                   QDir::Files | QDir::Hidden);
}

} // namespace

// Names the platform accepts get an icon and leave no temporary file behind.
TEST(FileIcons, IconsWithoutLeftovers)
{
    testApp();
    HeadlessUi ui;
    EngineState state(&ui, nullptr, nullptr);
    const PrivateTempPath privateTemp;
    const QStringList before = temporaryLeftovers();
    for (const QString &name : {QStringLiteral("report.txt"), QStringLiteral("photo.jpg"),
                                QStringLiteral("no suffix"), QStringLiteral("数据恢复.doc"),
                                QStringLiteral("XXXXXX.bin")}) {
        SCOPED_TRACE(name.toStdString());
        const QIcon icon = iconForFileName(state, name);
        EXPECT_FALSE(icon.isNull());
    }
    EXPECT_EQ(temporaryLeftovers(), before);

    // A name without a suffix gets the generic file icon; a known suffix
    // gets its own.
    const auto image = [](const QIcon &icon) { return icon.pixmap(32).toImage(); };
    const QIcon generic = state.iconProvider.icon(QFileIconProvider::File);
    EXPECT_EQ(image(iconForFileName(state, QStringLiteral("README"))), image(generic));
    EXPECT_EQ(image(iconForFileName(state, QStringLiteral("notes.txt"))),
              image(iconForFileName(state, QStringLiteral("other.txt"))));
}

// A name the platform refuses: no icon, one critical message, no file.
TEST(FileIcons, RefusedNameLogsOneCriticalMessage)
{
    testApp();
    HeadlessUi ui;
    EngineState state(&ui, nullptr, nullptr);
    const PrivateTempPath privateTemp;
    const QStringList before = temporaryLeftovers();
    criticalMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessages);
    const QIcon icon = iconForFileName(state, QStringLiteral("folder/inside.txt"));
    qInstallMessageHandler(previous);
    EXPECT_TRUE(icon.isNull());
    ASSERT_EQ(criticalMessages.size(), 1);
    EXPECT_TRUE(criticalMessages[0].startsWith(QStringLiteral("default: failed to write temporary file")))
        << criticalMessages[0].toStdString();
    EXPECT_EQ(temporaryLeftovers(), before);
}

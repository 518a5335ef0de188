// The disk images the scripts under tests/images/ build into the build
// tree's test-images/ folder: each set is built once per test process (the
// scripts lock their folder and skip what is current), and a test skips
// with the reason when a tool or root is missing.
#pragma once

#include <QString>
#include <QStringList>

#include <utility>

struct ImageSet {
    QString script;    // below tests/images/
    QString folder;    // below test-images/ of the build tree
    QStringList tools; // what the script and the test run
    bool needsRoot;    // ntfs-3g mounts and loop devices
    int seconds;       // how long the script may take

    ImageSet(QString script_, QString folder_, QStringList tools_, bool needsRoot_ = true, int seconds_ = 900)
        : script(std::move(script_)), folder(std::move(folder_)), tools(std::move(tools_)), needsRoot(needsRoot_),
          seconds(seconds_)
    {
    }
};

// test-images/`name` of the build tree.
QString imageFolder(const QString &name);
// A file of the set's folder.
QString imageIn(const ImageSet &set, const QString &name);

// Empty text once the set is built; otherwise why it cannot be.
QString imageSetUnavailable(const ImageSet &set);
// Why a tool is missing or the process is not root, else empty.
QString toolsMissing(const QStringList &tools, bool needsRoot);

// Skips the running test when the set cannot be built.
#define SKIP_WITHOUT_IMAGES(set)                                                                                       \
    do {                                                                                                               \
        const QString whyNot = imageSetUnavailable(set);                                                               \
        if (!whyNot.isEmpty())                                                                                         \
            GTEST_SKIP() << whyNot.toStdString();                                                                      \
    } while (false)

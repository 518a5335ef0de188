/*
 * Finds the image folders in the build tree and runs the script that fills one, at most once per
 * process for each script and folder. The outcome, good or bad, is remembered as a text, empty for
 * success.
 */
#include "support/image_sets.h"

#include "support/test_support.h"

#include <QDir>

#include <map>
#include <mutex>

QString imageFolder(const QString &name)
{
    return buildPath(QStringLiteral("test-images/") + name);
}

QString imageIn(const ImageSet &set, const QString &name)
{
    return imageFolder(set.folder) + QLatin1Char('/') + name;
}

QString toolsMissing(const QStringList &tools, bool needsRoot)
{
    if (needsRoot && !runningAsRoot())
        return QStringLiteral("building these images needs root (ntfs-3g mounts, loop devices)");
    for (const QString &tool : tools)
        if (!haveTool(tool))
            return tool + QStringLiteral(" is not installed");
    return QString();
}

QString imageSetUnavailable(const ImageSet &set)
{
    // Held through the whole build, so a second thread asking for the same set waits for the
    // result instead of starting the script again.
    static std::mutex lock;
    static std::map<QString, QString> reasons; // by script and folder
    const std::lock_guard<std::mutex> held(lock);
    // The line break keeps the pairs "a", "bc" and "ab", "c" apart.
    const QString key = set.script + QLatin1Char('\n') + set.folder;
    const auto known = reasons.find(key);
    if (known != reasons.end())
        return known->second;

    QString reason = toolsMissing(set.tools, set.needsRoot);
    if (reason.isEmpty()) {
        const QString folder = imageFolder(set.folder);
        QDir().mkpath(folder);
        const QString script = sourcePath(QStringLiteral("tests/images/") + set.script);
        const QString program =
            set.script.endsWith(QLatin1String(".py")) ? QStringLiteral("python3") : QStringLiteral("bash");
        const ToolResult built = runTool(program, {script, folder}, set.seconds);
        if (built.exitCode != 0)
            reason = set.script + QStringLiteral(" failed: ") + QString::fromUtf8(built.err);
    }
    // Failures are stored too, so later tests skip at once with the same reason.
    reasons[key] = reason;
    return reason;
}

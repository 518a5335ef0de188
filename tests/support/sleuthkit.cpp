/*
 * Runs the Sleuth Kit tools fls and istat on an image and turns their printed text into entries
 * and reports that tests can compare. Each runner only builds the arguments and hands standard
 * output to its parser, so the parsers also work on text from elsewhere.
 */
#include "support/sleuthkit.h"

#include "support/test_support.h"

#include <QRegularExpression>

QList<FlsEntry> parseFls(const QByteArray &out)
{
    QList<FlsEntry> entries;
    for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The first colon and tab end the metadata; what follows is the name and, in a long
        // listing, further fields. "r/r * 64-128-2(realloc):", a tab and "a.txt" give type r,
        // deleted, reallocated, inode 64 and path "a.txt".
        const int colon = line.indexOf(QStringLiteral(":\t"));
        if (colon < 0)
            continue;
        // Without -p a recursive listing shows depth as leading "+ ".
        QStringList meta = line.left(colon).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        while (!meta.isEmpty() && meta.first() == QLatin1String("+"))
            meta.removeFirst();
        if (meta.size() < 2)
            continue;
        const QStringList fields = line.mid(colon + 2).split(QLatin1Char('\t'));
        FlsEntry entry;
        entry.path = fields.at(0);
        entry.type = meta.first().at(meta.first().size() - 1);
        entry.deleted = meta.contains(QStringLiteral("*"));
        entry.reallocated = meta.last().contains(QStringLiteral("(realloc)"));
        // Cut at the dash and then at the bracket, so "64-128-2" and "64(realloc)" both give 64.
        entry.inode = meta.last().section(QLatin1Char('-'), 0, 0).section(QLatin1Char('('), 0, 0).toULongLong();
        // Only a long listing has this many fields: the name, four times, then the size.
        if (fields.size() >= 6)
            entry.size = fields.at(5).toULongLong();
        entries.append(entry);
    }
    return entries;
}

QList<FlsEntry> flsListing(const QString &image, const QStringList &options, quint64 start, quint64 folder)
{
    QStringList arguments = options;
    // The offset is in sectors; 0 leaves the option out, for an image that is itself the volume.
    if (start != 0)
        arguments << QStringLiteral("-o") << QString::number(start);
    arguments << image;
    if (folder != 0)
        arguments << QString::number(folder);
    return parseFls(runTool(QStringLiteral("fls"), arguments).out);
}

std::ostream &operator<<(std::ostream &os, const IstatRun &run)
{
    return os << "{" << run.cluster << ", " << run.length << (run.sparse ? ", sparse}" : "}");
}

QString IstatReport::value(const QString &attribute, const QString &key) const
{
    const auto section = values.find(attribute);
    if (section == values.end())
        return QString();
    const auto found = section->second.find(key);
    // Drops a trailing remark in brackets: "12:00:00 (UTC)" comes back as "12:00:00".
    return found == section->second.end() ? QString() : found->second.section(QStringLiteral(" ("), 0, 0);
}

IstatReport parseIstat(const QByteArray &out)
{
    IstatReport report;
    report.text = QString::fromUtf8(out);
    QString attribute;
    bool inData = false;
    static const QRegularExpression runLine(QStringLiteral("Starting address: (\\d+|X), length: (\\d+)\\s*(Sparse)?"));
    for (const QString &line : report.text.split(QLatin1Char('\n'))) {
        // A line such as "$FILE_NAME Attribute Values:" names the section that the keys below it
        // are filed under.
        if (line.startsWith(QLatin1Char('$')))
            attribute = line.section(QLatin1Char(' '), 0, 0);
        if (line.startsWith(QLatin1String("Type: "))) {
            // Only the unnamed $DATA attribute counts; a named stream turns collecting off again,
            // so its runs don't mix with the file's own.
            inData = line.startsWith(QLatin1String("Type: $DATA (128-")) && line.contains(QLatin1String("Name: N/A"));
            if (inData)
                report.dataNonResident = line.contains(QLatin1String("Non-Resident"));
            continue;
        }
        const int tab = line.indexOf(QLatin1Char('\t'));
        if (tab > 0 && line.at(tab - 1) == QLatin1Char(':')) {
            auto &section = report.values[attribute];
            // emplace keeps the first value, so a second $FILE_NAME section doesn't overwrite the
            // first.
            section.emplace(line.left(tab - 1), line.mid(tab + 1));
        }
        if (!inData)
            continue;
        const QRegularExpressionMatch m = runLine.match(line);
        if (!m.hasMatch())
            continue;
        IstatRun run;
        run.sparse = !m.captured(3).isEmpty();
        // A sparse run has X for its address and is stored as cluster 0; only `sparse` tells it
        // from a run that really starts there.
        run.cluster = run.sparse ? 0 : m.captured(1).toLongLong();
        run.length = m.captured(2).toLongLong();
        report.dataRuns.push_back(run);
    }
    return report;
}

IstatReport istatReport(const QString &image, uint64_t record, quint64 start, const QStringList &options)
{
    QStringList arguments = options;
    // A fixed zone makes the printed times the same on every machine.
    arguments << QStringLiteral("-z") << QStringLiteral("UTC");
    if (start != 0)
        arguments << QStringLiteral("-o") << QString::number(start);
    arguments << image << QString::number(record);
    return parseIstat(runTool(QStringLiteral("istat"), arguments).out);
}

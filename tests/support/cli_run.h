// Running salvagent-cli from a test: its exit, its output, how long it ran
// and how much memory it took, with a time limit, an optional memory cut
// and descriptor limit, and its tree step's rows read back.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <string>
#include <vector>

struct CliLimits {
    explicit CliLimits(int seconds_ = 600) : seconds(seconds_) {}
    int seconds;                            // the process group is stopped past this
    long memoryCutKiB = 0;                  // and past this resident size (0: none)
    long descriptors = 0;                   // at most this many open descriptors (0: as this process)
    quint64 addressSpaceBytes = 0;          // at most this much address space (0: as this process)
    std::map<QString, QString> environment; // set on top of this process's
};

struct CliRun {
    int exitCode = -1; // -1 when it did not exit by itself
    bool timedOut = false;
    bool memoryCut = false;
    long peakKiB = 0;
    double seconds = 0;
    QByteArray out; // at most 64 MiB
    QByteArray err;

    bool ended() const { return !timedOut && !memoryCut; }
    // Exit, stops, time, peak memory and the start of standard error.
    std::string describe() const;
};

// Runs salvagent-cli with `arguments` in a process group of its own,
// standard input from /dev/null.
CliRun runCli(const QStringList &arguments, const CliLimits &limits = CliLimits());
// The same on the disk image `image` (--drive IMAGE STEPS...).
CliRun runCliOn(const QString &image, const QStringList &steps, const CliLimits &limits = CliLimits());

// One row of the tree step: "VOLUME/PATH TAB CHECK TAB COLUMNS...".
struct TreeRow {
    QString name; // the first field as printed
    QString path; // below the volume row ("" for the volume row itself)
    int check = 0;
    QStringList columns;
    QString column(int c) const { return columns.value(c); }
};
// The rows of a tree step's output (lines of exactly `fields` fields).
QList<TreeRow> treeRows(const QByteArray &out, int fields = 12);

// A run on `image` whose steps end in a tree step: its exit, standard
// error and rows.
struct TreeRun {
    int exitCode = -1;
    QString err;
    QList<TreeRow> rows;
};
TreeRun runTree(const QString &image, const QStringList &steps, const CliLimits &limits = CliLimits());

// The Sleuth Kit as the oracle: its name listing (fls) and its report of
// one record (istat), read once here for every test.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <ostream>
#include <vector>

// One line of fls: "r/r * 64-128-2:\tpath" (with -l, the times, the size
// and the owner follow the name).
struct FlsEntry {
    QString path;             // as fls prints it (with -p, below the root)
    quint64 inode = 0;        // the MFT record number
    QChar type;               // of the name's record: 'r' for a file, 'd' for a folder
    bool deleted = false;     // fls's "*": the name is not in use
    bool reallocated = false; // fls's "(realloc)": the record now holds another file
    quint64 size = 0;         // with -l

    bool isFolder() const { return type == QLatin1Char('d'); }
    // A name of the volume's users: neither a system file nor fls's "$"
    // folders, nor a named stream ("name:stream").
    bool isUserName() const { return !path.startsWith(QLatin1Char('$')) && !path.contains(QLatin1Char(':')); }
};

// fls `options` of the volume that starts at sector `start` of `image`
// (512-byte sectors unless the options say -b), of the folder with record
// `folder` when it is not 0.
QList<FlsEntry> flsListing(const QString &image, const QStringList &options, quint64 start = 0, quint64 folder = 0);

// The parsed lines of one fls output.
QList<FlsEntry> parseFls(const QByteArray &out);

// istat of one record: every "Key:\tvalue" line, under the attribute it
// stands in ("" before the first, "$STANDARD_INFORMATION", "$FILE_NAME" ...;
// the first of each), and the runs of the unnamed $DATA attribute (-r).
struct IstatRun {
    int64_t cluster = 0; // 0 for a sparse run
    int64_t length = 0;
    bool sparse = false;
    bool operator==(const IstatRun &o) const
    {
        return cluster == o.cluster && length == o.length && sparse == o.sparse;
    }
};
std::ostream &operator<<(std::ostream &os, const IstatRun &run);
struct IstatReport {
    QString text;
    std::map<QString, std::map<QString, QString>> values;
    bool dataNonResident = false;
    std::vector<IstatRun> dataRuns;

    // A value without istat's " (UTC)" zone suffix; empty when absent.
    QString value(const QString &attribute, const QString &key) const;
};
// Times are asked in UTC (-z UTC).
IstatReport istatReport(const QString &image, uint64_t record, quint64 start = 0, const QStringList &options = {});
IstatReport parseIstat(const QByteArray &out);

/*
 * Starts the command-line tool with fork and execve and polls it until it exits or crosses a
 * limit, then gathers its exit code, output, time and peak memory. The argument and environment
 * arrays are built before the fork, so the child makes only plain system calls. The other runners
 * go through the same function: one puts the image in front of the steps, the next also parses the
 * printed rows.
 */
#include "support/cli_run.h"

#include "support/files.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Resident size in KiB: "VmRSS:   2048 kB" gives 2048. A process that is gone, or has ended and no
// longer has that line, gives 0, which never raises the peak.
long residentKiB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

} // namespace

std::string CliRun::describe() const
{
    // Standard error goes in last, because each arg() fills the lowest marker left: a "%5" inside
    // the tool's own text would otherwise be taken for a marker. The peak is rounded down, so 1535
    // KiB prints as 1 MiB.
    return QStringLiteral("exit %1%2%3 after %4 s, peak %5 MiB; stderr:\n%6")
        .arg(exitCode)
        .arg(timedOut ? QStringLiteral(", stopped at the time limit") : QString())
        .arg(memoryCut ? QStringLiteral(", stopped at the memory cut") : QString())
        .arg(seconds, 0, 'f', 1)
        .arg(peakKiB / 1024)
        .arg(QString::fromUtf8(err.left(4000)))
        .toStdString();
}

CliRun runCli(const QStringList &arguments, const CliLimits &limits)
{
    CliRun run;
    // The folder is removed when this function returns, so both logs are read into the result
    // before that.
    QTemporaryDir logs;
    const QByteArray outPath = QFile::encodeName(logs.path() + QStringLiteral("/out"));
    const QByteArray errPath = QFile::encodeName(logs.path() + QStringLiteral("/err"));

    std::vector<std::string> args{SALVAGENT_CLI};
    for (const QString &a : arguments)
        args.push_back(a.toStdString());
    // Pointers are taken only once `args` is complete: a growing vector moves its strings and
    // would leave earlier pointers dangling.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Keyed by name, so a variable from the limits replaces the inherited one instead of standing
    // beside it as a duplicate.
    std::map<std::string, std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry(*e);
        const size_t eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto &[key, value] : limits.environment)
        env[key.toStdString()] = value.toStdString();
    std::vector<std::string> envStrings;
    for (const auto &[key, value] : env)
        envStrings.push_back(key + '=' + value);
    std::vector<char *> envp;
    for (std::string &e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // Output goes to files, not pipes, so the tool can't block on a full pipe while the loop below
    // only polls. The descriptors close at execve; the copies dup2 makes on 0, 1 and 2 stay open.
    const int outFd = ::open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errFd = ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    // Limits set here bind the child alone and last through execve. If execve fails, the child
    // leaves with 127, which is reported as its exit code.
    if (pid == 0) {
        ::setpgid(0, 0);
        if (limits.descriptors > 0) {
            const rlimit limit{rlim_t(limits.descriptors), rlim_t(limits.descriptors)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        if (limits.addressSpaceBytes > 0) {
            const rlimit limit{rlim_t(limits.addressSpaceBytes), rlim_t(limits.addressSpaceBytes)};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::dup2(nullFd, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outFd);
    ::close(errFd);
    ::close(nullFd);
    // Without a child the result keeps its defaults, exit code -1 and no stop flag. Otherwise
    // parent and child both call setpgid, so the group exists whichever of them runs first.
    if (pid < 0)
        return run;
    ::setpgid(pid, pid);

    int status = 0;
    struct rusage usage = {};
    for (;;) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (limits.memoryCutKiB > 0)
            run.peakKiB = std::max(run.peakKiB, residentKiB(pid));
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const bool overMemory = limits.memoryCutKiB > 0 && run.peakKiB > limits.memoryCutKiB;
        // When both limits are crossed in one turn only memoryCut is set. The negative pid kills
        // the whole group, helpers included, and the blocking wait4 then reaps the child and fills
        // in its usage.
        if (overMemory || elapsed > limits.seconds) {
            (overMemory ? run.memoryCut : run.timedOut) = true;
            ::kill(-pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            break;
        }
        ::usleep(limits.memoryCutKiB > 0 ? 20000 : 5000);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The kernel's own peak, in KiB on Linux, also catches a spike that fell between two samples.
    run.peakKiB = std::max(run.peakKiB, long(usage.ru_maxrss));
    // A tool that exits by itself just before the kill still counts as stopped, so its exit code
    // stays -1.
    if (WIFEXITED(status) && run.ended())
        run.exitCode = WEXITSTATUS(status);
    QFile out(QFile::decodeName(outPath));
    if (out.open(QIODevice::ReadOnly))
        run.out = out.read(64 << 20);
    run.err = fileBytes(QFile::decodeName(errPath));
    return run;
}

CliRun runCliOn(const QString &image, const QStringList &steps, const CliLimits &limits)
{
    return runCli(QStringList{QStringLiteral("--drive"), image} + steps, limits);
}

QList<TreeRow> treeRows(const QByteArray &out, int fields)
{
    QList<TreeRow> rows;
    for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Empty fields are kept, so a row with blank columns still has its full count.
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() != fields)
            continue;
        TreeRow row;
        row.name = f.at(0);
        // "R/docs/a.txt" gives the path "docs/a.txt"; "R", without a slash, is the volume row and
        // gives an empty path.
        const int slash = f.at(0).indexOf(QLatin1Char('/'));
        row.path = slash < 0 ? QString() : f.at(0).mid(slash + 1);
        row.check = f.at(1).toInt();
        row.columns = f.mid(2);
        rows.append(row);
    }
    return rows;
}

TreeRun runTree(const QString &image, const QStringList &steps, const CliLimits &limits)
{
    const CliRun run = runCliOn(image, steps, limits);
    return {run.exitCode, QString::fromUtf8(run.err), treeRows(run.out)};
}

// The launcher side by side with its references, measured in one run on one machine.
//
// Usage: bench_compare run --source DIR --publisher EXE --gbench EXE [options]   (see usage())
// It makes its client folders in a temporary folder, publishes them with the publisher,
// serves them with its own nginx on 127.0.0.1, runs every case and its references in
// alternation and prints one table of medians and ratios (also written as Markdown).
// The measured programs run as child processes: this program again with "check", "qtget" or
// "qtsave", openssl, curl and the manifest benchmark. With --link, also first installs over an
// emulated link (bench_linkemu between the programs and nginx): the launcher with each download
// setting beside curl, against what the link allows.

#include "benchchild.h"
#include "buildconfig.h"
#include "protocol.h"
#include "versionanswer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {
constexpr qint64 kib = 1024;
constexpr qint64 mib = 1024 * 1024;
const QString bigPath = QStringLiteral("big.pak");
const QString clientVersion = QStringLiteral("1.0.0");

// The download path of client `name`: a folder per client, then the version, as published.
QString downloadPath(const QString &name)
{
    return QStringLiteral("/update/cliente/%1/%2/").arg(name, clientVersion);
}

struct Settings
{
    QString source; // repository root: TLS test certificate, development key
    QString publisher; // zarvenor-publish
    QString gbench; // bench_manifest_parse
    QString workBase = QDir::tempPath();
    QString markdown; // written when set
    QString launcher; // the program whose "check" is measured: this one unless set
    QString noflush; // bench_noflush library: when set, one more download run without flushes
    bool hold = false; // prepare and serve, then wait for a signal (for profiling by hand)
    int port = 49580; // four ports from here; with the cases over the link, twelve
    int runs = 3;
    qint64 bigMiB = 1024;
    int largeCount = 1024; // 1 MiB files beside the big file
    int smallCount = 100000; // 4 KiB files
    int downloadCount = 1000; // 64 KiB files
    // The cases over an emulated link: added with --link, alone with --link-only.
    bool link = false;
    bool linkOnly = false;
    QString linkemu; // bench_linkemu
    QList<int> ahead = {8, 64}; // the launcher's download settings measured beside 0
    int linkMbit = 100;
    int linkSmallCount = 2000; // 16 KiB files
    int linkMediumCount = 200; // 1 MiB files
    qint64 linkLargeMiB = 256;
};

struct Outcome
{
    bool ok = false;
    double seconds = 0; // wall time of the process
    qint64 peakKiB = 0; // its peak resident memory
    QHash<QString, double> figures; // "name=value" pairs of its standard output
};

pid_t nginxPid = 0;
pid_t linkPid = 0; // the link emulator while it runs

// Stops the server also when the run is interrupted (the temporary folder then stays).
void stopOnSignal(int signalNumber)
{
    if (nginxPid > 0)
        ::kill(nginxPid, SIGTERM);
    if (linkPid > 0)
        ::kill(linkPid, SIGTERM);
    ::_exit(128 + signalNumber);
}

[[noreturn]] void die(const QString &message)
{
    if (nginxPid > 0)
        ::kill(nginxPid, SIGTERM);
    if (linkPid > 0)
        ::kill(linkPid, SIGTERM);
    std::fprintf(stderr, "bench_compare: %s\n", qPrintable(message));
    std::exit(1);
}

// Starts `argv` (looked up in PATH) with standard input from /dev/null, standard output into
// `outFile` (or /dev/null) and standard error inherited; its process id, or 0 when it cannot
// be started.
pid_t spawn(const QStringList &argv, const QString &outFile)
{
    std::vector<QByteArray> storage;
    for (const QString &arg : argv)
        storage.push_back(arg.toLocal8Bit());
    std::vector<char *> args;
    for (QByteArray &arg : storage)
        args.push_back(arg.data());
    args.push_back(nullptr);

    const QByteArray out = outFile.isEmpty() ? QByteArray("/dev/null") : outFile.toLocal8Bit();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(
        &actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        return 0;
    }
    return pid;
}

// Runs `argv` with standard output into `outFile` (or /dev/null) and standard error inherited,
// and measures its wall time and peak resident memory (ru_maxrss of that child alone).
//
// The peak memory comes from GNU time, which starts the program from its own small process:
// a child started straight from here would inherit this process's peak in its ru_maxrss.
Outcome runProcess(const QStringList &command, const QString &outFile = QString())
{
    static const QString memoryFile = QDir::tempPath()
        + QStringLiteral("/bench_compare-%1.rss").arg(QCoreApplication::applicationPid());
    QStringList argv = {QStringLiteral("/usr/bin/time"), QStringLiteral("-f"), QStringLiteral("%M"),
        QStringLiteral("-o"), memoryFile};
    argv += command;

    Outcome outcome;
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = spawn(argv, outFile);
    if (pid == 0)
        return outcome;
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return outcome;
    outcome.seconds = timer.nsecsElapsed() / 1e9;
    outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!outcome.ok)
        std::fprintf(stderr, "failed: %s\n", qPrintable(command.join(u' ')));
    QFile memory(memoryFile);
    if (memory.open(QIODevice::ReadOnly))
        outcome.peakKiB = memory.readAll().trimmed().split('\n').last().toLongLong();
    memory.close();
    memory.remove();
    if (!outFile.isEmpty()) {
        QFile file(outFile);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &word : file.readAll().simplified().split(' ')) {
                const qsizetype equals = word.indexOf('=');
                if (equals > 0)
                    outcome.figures.insert(
                        QString::fromLatin1(word.left(equals)), word.mid(equals + 1).toDouble());
            }
        }
    }
    return outcome;
}

// Pseudo-random content (xorshift), different for every seed: nothing compresses or repeats.
bool writeFile(const QString &path, qint64 size, quint64 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(std::min<qint64>(size, mib), Qt::Uninitialized);
    quint64 state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (qint64 written = 0; written < size;) {
        auto *words = reinterpret_cast<quint64 *>(chunk.data());
        for (qsizetype i = 0; i < chunk.size() / 8; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            words[i] = state;
        }
        const qint64 n = std::min<qint64>(chunk.size(), size - written);
        if (file.write(chunk.constData(), n) != n)
            return false;
        written += n;
    }
    return true;
}

// "cliente.exe" and a file in each of "modules" and "mods": what an installation that the
// fast path accepts holds besides "data".
QStringList makeInstallationMarkers(const QString &client)
{
    const QStringList markers = {QStringLiteral("cliente.exe"), QStringLiteral("modules/core.bin"),
        QStringLiteral("mods/readme.txt")};
    for (const QString &marker : markers) {
        QDir(client).mkpath(QFileInfo(client + u'/' + marker).path());
        if (!writeFile(client + u'/' + marker, 4 * kib, qHash(marker)))
            die(QStringLiteral("cannot write ") + marker);
    }
    return markers;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString processorName()
{
    for (const QString &line : readText(QStringLiteral("/proc/cpuinfo")).split(u'\n')) {
        if (line.startsWith(QLatin1String("model name")))
            return line.section(u':', 1).trimmed();
    }
    return QSysInfo::currentCpuArchitecture();
}

// Every figure the comparison takes, one sample a run: seconds of wall time, KiB of peak
// resident memory, or ms of CPU time for the in-process manifest benchmark.
struct Samples
{
    std::vector<double> verifyLarge, opensslLarge; // the large-file client's verification
    std::vector<double> verifySmall, opensslSmall, checkSmallRss; // the small-file client's
    std::vector<double> downloadBig, downloadSmall, downloadRss; // the launcher's download
    std::vector<double> noFlushBig, noFlushSmall; // the same without the disk flushes
    std::vector<double> qtBig, qtSmall, qtRss; // the bare Qt downloader
    std::vector<double> saveBig, saveSmall, saveRss; // bare Qt + QSaveFile + SHA-256
    std::vector<double> curlBig, curlSmall, curlRss; // curl over one connection
    std::vector<double> fast, curlFast, qtFast, qtFastSave; // the fast path and its references
    std::vector<double> parse, fromJson, qtSteps, bareReader; // the manifest benchmark's CPU times
};

// What a case over the emulated link measured in each round.
struct LinkSamples
{
    // Seconds of the download phase and KiB of peak memory, one list per download setting:
    // 0 first, then those of --ahead.
    std::vector<std::vector<double>> launcher, launcherRss;
    std::vector<double> curlSequential, curlParallel; // seconds of the whole process
    // The largest setting once more with the disk flushes left out (--noflush; the small files).
    std::vector<double> launcherNoFlush;
};

// A case over the emulated link: its round trip and its client, served by nginx with the
// comparison's keepalive_requests (a whole client on one connection) or with nginx's default.
struct LinkCase
{
    enum Client { Small, Medium, Large };
    int rttMs = 0;
    Client client = Small;
    bool defaultKeepAlive = false;
    int index = -1; // of its samples in Comparison::linkSamples; -1: no case over the link
};

// A goal of the report: its text in the goal column and the limit a figure is held to.
struct Goal
{
    enum Kind { None, AtLeast, AtMost };
    QString text;
    Kind kind = None;
    double limit = 0;

    bool metBy(double figure) const
    {
        return kind == AtLeast ? figure >= limit : kind == AtMost && figure <= limit;
    }
};

// One line of the report.
struct Row
{
    enum Mark { NoGoal, Missed, Met, MetAtCeiling };
    QString name, launcher, reference, ratio, goal;
    Mark mark;
};

class Comparison;

// One case of the comparison: how it is measured, the goal it is held to, and its rows.
struct Case
{
    using Step = void (Comparison::*)(const Case &);
    using Rows = void (Comparison::*)(const Case &, std::vector<Row> &) const;

    // Measured in every round: the launcher's side and its references in alternation, `repeats`
    // times. Null for a case that reports what a case above it measured.
    Step launcher;
    Step references;
    int repeats;
    // Measured once, after the rounds (the in-process manifest benchmark), or null.
    Step afterRounds;
    // The goal of its first row, and the goal at the stack's ceiling of its second row: a goal
    // that only what the stack cannot leave out keeps the launcher from is "met at the stack's
    // ceiling" when the launcher meets the ceiling's goal against that stack.
    Goal goal;
    Goal ceiling;
    Rows rows;
    // Measured over the emulated link (only with --link or --link-only).
    bool overLink = false;
    LinkCase link = {};
};

class Comparison
{
public:
    explicit Comparison(const Settings &settings) :
        s(settings), work(QDir(settings.workBase).filePath(QStringLiteral("bench_compare-XXXXXX")))
    {
    }

    int run();

private:
    static const std::vector<Case> &cases();
    static void addLinkCases(std::vector<Case> &table);
    bool measures(const Case &c) const { return c.overLink ? s.link || s.linkOnly : !s.linkOnly; }

    // Before the rounds.
    void setUp();
    void prepare();
    void prepareLinkClients();
    void publish(const QString &name, int port, const QString &clientName = QString());
    void startNginx();
    void stopNginx();
    void warmUp();
    // The rounds, each case's side in turn.
    void runRound(int round);
    void runPair(const Case &c, bool referenceFirst);
    void checkLargeClient(const Case &);
    void opensslLargeClient(const Case &);
    void checkSmallClient(const Case &);
    void opensslSmallClient(const Case &);
    void launcherDownload(const Case &);
    void downloadReferences(const Case &);
    void bareDownload(const QStringList &arguments, std::vector<double> &big,
        std::vector<double> &small, std::vector<double> &rss);
    void fastPath(const Case &);
    void fastPathReferences(const Case &);
    void manifestBenchmark(const Case &);
    void linkLauncher(const Case &c);
    void linkReferences(const Case &c);
    void startLink(int rttMs);
    void stopLink();
    // The report.
    void report() const;
    void largeVerificationRows(const Case &c, std::vector<Row> &rows) const;
    void smallVerificationRows(const Case &c, std::vector<Row> &rows) const;
    void verificationMemoryRows(const Case &c, std::vector<Row> &rows) const;
    void bigDownloadRows(const Case &c, std::vector<Row> &rows) const;
    void smallDownloadRows(const Case &c, std::vector<Row> &rows) const;
    void noFlushRows(const Case &c, std::vector<Row> &rows) const;
    void downloadMemoryRows(const Case &c, std::vector<Row> &rows) const;
    void parseRows(const Case &c, std::vector<Row> &rows) const;
    void qtStepsRows(const Case &c, std::vector<Row> &rows) const;
    void fastPathRows(const Case &c, std::vector<Row> &rows) const;
    void qtStackRows(const Case &c, std::vector<Row> &rows) const;
    void linkRows(const Case &c, std::vector<Row> &rows) const;
    void linkMemoryRows(const Case &c, std::vector<Row> &rows) const;
    QString header() const;

    QString url(int port, const QString &path) const
    {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path);
    }
    QString site(int port) const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    // `ahead` >= 0: the check with that download setting.
    Outcome check(
        int port, const QString &client, bool fast, bool withoutFlush = false, int ahead = -1);
    Outcome openssl(const QStringList &files, const QString &cwd);
    // curl over one connection, one file after another over HTTP/1.1; with `parallel`, 8 at
    // once multiplexed over HTTP/2.
    Outcome curlFiles(int port, const QString &name, const QStringList &paths, const QString &out,
        bool parallel = false);
    // Over the emulated link: the relay's port of a case, the client's name (its folder and
    // its URL path), its files and their bytes, and the download settings a case measures.
    int linkPort(const LinkCase &link) const
    {
        return s.port + 8 + (link.defaultKeepAlive ? 3 : int(link.client));
    }
    static QString linkClientName(LinkCase::Client client);
    QString linkClientText(LinkCase::Client client) const;
    QList<int> linkSettings(const LinkCase &link) const
    {
        return link.defaultKeepAlive ? s.ahead : QList<int> {0} + s.ahead;
    }
    double linkLimitSeconds(const LinkCase &link) const
    {
        return double(linkBytes[link.client]) * 8 / (s.linkMbit * 1e6);
    }
    void removeTree(const QString &path) { QDir(path).removeRecursively(); }
    // A new empty folder for one download, on a disk with nothing left to write: what the
    // run before left in the page cache (a download without flushes, curl's files) would
    // otherwise be written back during this one and slow its flushes.
    QString downloadTarget()
    {
        const QString path = root + QStringLiteral("/targets/%1").arg(++downloadTargets);
        if (!QDir().mkpath(path))
            die(QStringLiteral("cannot create ") + path);
        ::sync();
        return path;
    }
    int downloadTargets = 0;

    Settings s;
    QTemporaryDir work;
    QString root;
    QString self;
    QString launcher;
    QStringList largeFiles, smallFiles, downloadFiles;
    QString largeClient, smallClient; // the clients whose verification is measured
    QStringList smallDownloads; // the download client's files but the big one
    QString post; // the fast path's request body
    pid_t nginx = 0;
    Samples samples;
    QStringList linkFiles[3]; // the files of each client over the link
    qint64 linkBytes[3] = {};
    int linkRtt = -1; // the round trip the link emulator runs with; -1: none runs
    std::vector<LinkSamples> linkSamples;
};

// Every case of the comparison in the order of the report.
const std::vector<Case> &Comparison::cases()
{
    using C = Comparison;
    static const std::vector<Case> table = [] {
        std::vector<Case> t = {
            {&C::checkLargeClient, &C::opensslLargeClient, 1, nullptr,
                {QStringLiteral("none (reference)")}, {}, &C::largeVerificationRows},
            {&C::checkSmallClient, &C::opensslSmallClient, 1, nullptr,
                {QStringLiteral("≥ 0.90×"), Goal::AtLeast, 0.9}, {}, &C::smallVerificationRows},
            {nullptr, nullptr, 0, nullptr, {QStringLiteral("≤ 96 MiB"), Goal::AtMost, 96 * 1024},
                {}, &C::verificationMemoryRows},
            // The download goals hold against the read-and-discard downloader; where what an
            // install cannot leave out (QSaveFile's flush and rename, and the SHA-256 of every
            // block, which is computed on the thread that reads the reply) is what keeps the
            // launcher from them, they count as met at the stack's ceiling when the launcher is
            // within 5 % (the big file) or 1 ms per file (the small files) of the downloader that
            // does nothing but those.
            {&C::launcherDownload, &C::downloadReferences, 1, nullptr,
                {QStringLiteral("≥ 0.95× bare Qt"), Goal::AtLeast, 0.95},
                {QStringLiteral("ceiling: ≥ 0.95×"), Goal::AtLeast, 0.95}, &C::bigDownloadRows},
            {nullptr, nullptr, 0, nullptr, {QStringLiteral("≤ 1 ms/file"), Goal::AtMost, 1.0},
                {QStringLiteral("ceiling: ≤ 1 ms/file"), Goal::AtMost, 1.0}, &C::smallDownloadRows},
            {nullptr, nullptr, 0, nullptr, {QStringLiteral("diagnostic")}, {}, &C::noFlushRows},
            {nullptr, nullptr, 0, nullptr, {QStringLiteral("≤ 48 MiB"), Goal::AtMost, 48 * 1024},
                {}, &C::downloadMemoryRows},
            // The 2× goal is met at the stack's ceiling when parseManifest is within 5 % of plain
            // Qt code doing the reader's own reads and records for the same envelope (bareQtReader
            // in bench_manifest_parse), which Qt's steps alone already put beyond 2×.
            {nullptr, nullptr, 0, &C::manifestBenchmark,
                {QStringLiteral("≤ 2×"), Goal::AtMost, 2.0},
                {QStringLiteral("ceiling: ≤ 1.05×"), Goal::AtMost, 1.05}, &C::parseRows},
            {nullptr, nullptr, 0, nullptr, {QStringLiteral("diagnostic")}, {}, &C::qtStepsRows},
            // Met at the stack's ceiling only where what the fast path cannot leave out, done with
            // Qt and libcrypto alone (the POST, the signature check, the state file's QSaveFile),
            // is already more than 20 ms behind curl, and the launcher is within 5 % of that. A
            // process of some 50 ms varies by several ms from run to run: ten of each per round.
            {&C::fastPath, &C::fastPathReferences, 10, nullptr,
                {QStringLiteral("≤ +20 ms"), Goal::AtMost, 20},
                {QStringLiteral("ceiling: > +20 ms, and ≤ 1.05×"), Goal::AtMost, 1.05},
                &C::fastPathRows},
            {nullptr, nullptr, 0, nullptr, {QStringLiteral("diagnostic")}, {}, &C::qtStackRows},
        };
        addLinkCases(t);
        return t;
    }();
    return table;
}

// First installs over the emulated link at 0, 20 and 80 ms round trip: many small files, some
// medium ones, one large one; at 20 and 80 ms the small files also from nginx with its default
// keepalive_requests, which ends a connection after 1000 requests. Then the peak memory.
void Comparison::addLinkCases(std::vector<Case> &table)
{
    using C = Comparison;
    int index = 0;
    for (const int rtt : {0, 20, 80}) {
        for (const LinkCase::Client client : {LinkCase::Small, LinkCase::Medium, LinkCase::Large}) {
            Goal goal {QStringLiteral("none")};
            if (client != LinkCase::Small)
                goal = {QStringLiteral("≤ 1.10×"), Goal::AtMost, 1.10};
            else if (rtt == 20)
                goal = {QStringLiteral("≤ 2.5×"), Goal::AtMost, 2.5};
            else if (rtt == 80)
                goal = {QStringLiteral("≤ 3.5×"), Goal::AtMost, 3.5};
            table.push_back({&C::linkLauncher, &C::linkReferences, 1, nullptr, goal, {},
                &C::linkRows, true, {rtt, client, false, index++}});
            if (client == LinkCase::Small && rtt > 0)
                table.push_back({&C::linkLauncher, nullptr, 1, nullptr, goal, {}, &C::linkRows,
                    true, {rtt, client, true, index++}});
        }
    }
    table.push_back({nullptr, nullptr, 0, nullptr,
        {QStringLiteral("≤ 48 MiB"), Goal::AtMost, 48 * 1024}, {}, &C::linkMemoryRows, true});
}

QString Comparison::linkClientName(LinkCase::Client client)
{
    switch (client) {
    case LinkCase::Small:
        return QStringLiteral("linksmall");
    case LinkCase::Medium:
        return QStringLiteral("linkmedium");
    case LinkCase::Large:
        return QStringLiteral("linklarge");
    }
    return QString();
}

void Comparison::prepare()
{
    const QString clients = root + QStringLiteral("/clients");
    std::printf("preparing data in %s\n", qPrintable(root));
    std::fflush(stdout);
    if (s.link || s.linkOnly)
        prepareLinkClients();
    if (s.linkOnly) {
        ::sync();
        return;
    }

    // One big file, linked into both the large-file client and the download client.
    const QString big = root + QStringLiteral("/big.pak");
    if (!writeFile(big, s.bigMiB * mib, 1))
        die(QStringLiteral("cannot write the big file"));

    const QString large = clients + QStringLiteral("/large");
    QDir().mkpath(large + QStringLiteral("/data/large"));
    largeFiles += makeInstallationMarkers(large);
    if (::link(qPrintable(big), qPrintable(large + u'/' + bigPath)) != 0)
        die(QStringLiteral("cannot link the big file"));
    largeFiles.append(bigPath);
    for (int i = 0; i < s.largeCount; ++i) {
        const QString path
            = QStringLiteral("data/large/part%1.bin").arg(i, 4, 10, QLatin1Char('0'));
        if (!writeFile(large + u'/' + path, mib, 100 + i))
            die(QStringLiteral("cannot write ") + path);
        largeFiles.append(path);
    }

    // 4 KiB files, 100 to a folder, ten folders to a parent; the markers count among them.
    const QString small = clients + QStringLiteral("/small");
    smallFiles += makeInstallationMarkers(small);
    for (int i = 0; smallFiles.size() < s.smallCount; ++i) {
        const QString folder = QStringLiteral("data/z%1/t%2")
                                   .arg(i / 1000, 3, 10, QLatin1Char('0'))
                                   .arg(i / 100 % 10);
        if (i % 100 == 0)
            QDir().mkpath(small + u'/' + folder);
        const QString path = folder + QStringLiteral("/f%1.dat").arg(i, 6, 10, QLatin1Char('0'));
        if (!writeFile(small + u'/' + path, 4 * kib, 1000000 + i))
            die(QStringLiteral("cannot write ") + path);
        smallFiles.append(path);
    }

    const QString download = clients + QStringLiteral("/download");
    QDir().mkpath(download + QStringLiteral("/data/dl"));
    if (::link(qPrintable(big), qPrintable(download + u'/' + bigPath)) != 0)
        die(QStringLiteral("cannot link the big file"));
    downloadFiles.append(bigPath);
    for (int i = 0; i < s.downloadCount; ++i) {
        const QString path = QStringLiteral("data/dl/piece%1.bin").arg(i, 4, 10, QLatin1Char('0'));
        if (!writeFile(download + u'/' + path, 64 * kib, 5000000 + i))
            die(QStringLiteral("cannot write ") + path);
        downloadFiles.append(path);
    }
    std::sort(downloadFiles.begin(), downloadFiles.end());

    publish(QStringLiteral("large"), s.port);
    publish(QStringLiteral("small"), s.port + 1);
    publish(QStringLiteral("download"), s.port + 2);
    QFile list(root + QStringLiteral("/download.list"));
    if (!list.open(QIODevice::WriteOnly))
        die(QStringLiteral("cannot write the download list"));
    list.write(downloadFiles.join(u'\n').toUtf8() + '\n');
    list.close();
    // The prepared files written out before anything is measured.
    ::sync();
}

// Clients over the emulated link: 16 KiB files, 100 to a folder; 1 MiB files; one large file.
// The small one is published twice, for the nginx server with the default keepalive_requests.
void Comparison::prepareLinkClients()
{
    const QString clients = root + QStringLiteral("/clients/");
    for (int i = 0; i < s.linkSmallCount; ++i)
        linkFiles[LinkCase::Small].append(QStringLiteral("data/s%1/f%2.bin")
                                              .arg(i / 100, 3, 10, QLatin1Char('0'))
                                              .arg(i, 5, 10, QLatin1Char('0')));
    for (int i = 0; i < s.linkMediumCount; ++i)
        linkFiles[LinkCase::Medium].append(
            QStringLiteral("data/m/p%1.bin").arg(i, 4, 10, QLatin1Char('0')));
    linkFiles[LinkCase::Large].append(bigPath);
    const qint64 sizes[3] = {16 * kib, mib, s.linkLargeMiB * mib};
    for (const LinkCase::Client client : {LinkCase::Small, LinkCase::Medium, LinkCase::Large}) {
        const QString dir = clients + linkClientName(client);
        quint64 seed = 7000000 + 100000 * quint64(client);
        for (const QString &path : std::as_const(linkFiles[client])) {
            QDir().mkpath(QFileInfo(dir + u'/' + path).path());
            if (!writeFile(dir + u'/' + path, sizes[client], ++seed))
                die(QStringLiteral("cannot write ") + path);
            linkBytes[client] += sizes[client];
        }
        publish(linkClientName(client), linkPort({0, client}));
    }
    publish(QStringLiteral("linksmallka"), linkPort({0, LinkCase::Small, true}),
        linkClientName(LinkCase::Small));
}

void Comparison::publish(const QString &name, int port, const QString &clientName)
{
    const QString client = clientName.isEmpty() ? name : clientName;
    const QString out = root + QStringLiteral("/publish/") + name;
    const Outcome published = runProcess(
        {s.publisher, QStringLiteral("--client-dir"), root + QStringLiteral("/clients/") + client,
            QStringLiteral("--client-version"), clientVersion, QStringLiteral("--base-url"),
            url(port, downloadPath(client)), QStringLiteral("--private-key"),
            s.source + QStringLiteral("/keys/development/zarvenor-DEVELOPMENT-ONLY-private.pem"),
            QStringLiteral("--development"), QStringLiteral("--out"), out});
    if (!published.ok)
        die(QStringLiteral("publishing %1 failed").arg(name));
}

void Comparison::startNginx()
{
    const QString dir = root + QStringLiteral("/nginx");
    QDir().mkpath(dir + QStringLiteral("/temp"));
    const QString tls = s.source + QStringLiteral("/tests/data/tls/");
    QString servers;
    // A port, the API answer it gives to every POST of the updater API, and for the clients
    // over the emulated link: HTTP/2 offered, and the server's own keepalive_requests.
    struct Server
    {
        int port;
        QString answer;
        bool http2 = false;
        QString keepAlive = {};
    };
    QList<Server> answers;
    if (!s.linkOnly) {
        answers += {{s.port, QStringLiteral("large/manifest.json")},
            {s.port + 1, QStringLiteral("small/manifest.json")},
            {s.port + 2, QStringLiteral("download/manifest.json")},
            {s.port + 3, QStringLiteral("small/version.json")}};
    }
    if (s.link || s.linkOnly) {
        for (const LinkCase::Client client : {LinkCase::Small, LinkCase::Medium, LinkCase::Large})
            answers.append({s.port + 4 + int(client),
                linkClientName(client) + QStringLiteral("/manifest.json"), true});
        // nginx's own default, written out.
        answers.append({s.port + 7, QStringLiteral("linksmallka/manifest.json"), true,
            QStringLiteral("keepalive_requests 1000;")});
    }
    for (const auto &[port, answer, http2, keepAlive] : std::as_const(answers)) {
        servers
            += QStringLiteral(R"(
    server {
        listen 127.0.0.1:%1 ssl%5;
        %6
        ssl_certificate %2server-cert.pem;
        ssl_certificate_key %2server-key.pem;
        location = /update/api/updater.php {
            default_type application/json;
            alias %3/publish/%4;
            error_page 405 =200 $uri;
        }
        location ~ ^/update/cliente/([a-z]+)/[^/]+/(.*)$ {
            alias %3/clients/$1/$2;
        }
    })")
                   .arg(port)
                   .arg(tls, root, answer, http2 ? QStringLiteral(" http2") : QString(), keepAlive);
    }
    const QString config
        = QStringLiteral(R"(%1
worker_processes 1;
pid %2/nginx.pid;
error_log %2/error.log;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path %2/temp/body;
    proxy_temp_path %2/temp/proxy;
    fastcgi_temp_path %2/temp/fastcgi;
    uwsgi_temp_path %2/temp/uwsgi;
    scgi_temp_path %2/temp/scgi;
    default_type application/octet-stream;
    keepalive_requests 1000000;
    %3
}
)")
              .arg(geteuid() == 0 ? QStringLiteral("user root;") : QString(), dir, servers);
    QFile file(dir + QStringLiteral("/nginx.conf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
        die(QStringLiteral("cannot write the nginx configuration"));
    file.close();

    const QByteArray nginxPath = QByteArrayLiteral("nginx");
    std::vector<QByteArray> storage = {nginxPath, "-e",
        (dir + QStringLiteral("/error.log")).toLocal8Bit(), "-p", dir.toLocal8Bit(), "-c",
        (dir + QStringLiteral("/nginx.conf")).toLocal8Bit(), "-g", "daemon off;"};
    std::vector<char *> args;
    for (QByteArray &arg : storage)
        args.push_back(arg.data());
    args.push_back(nullptr);
    QStringList candidates = {QStringLiteral("/usr/sbin/nginx"), QStringLiteral("nginx")};
    for (const QString &candidate : candidates) {
        const QByteArray exe = candidate.toLocal8Bit();
        if (posix_spawnp(&nginx, exe.constData(), nullptr, nullptr, args.data(), environ) == 0)
            break;
        nginx = 0;
    }
    if (nginx == 0)
        die(QStringLiteral("cannot start nginx (tools/setup-debian.sh installs it)"));
    nginxPid = nginx;
    // Ready when the version answer is served.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QThread::msleep(100);
        int status = 0;
        if (waitpid(nginx, &status, WNOHANG) == nginx) {
            nginx = 0;
            nginxPid = 0;
            die(QStringLiteral("nginx stopped: %1")
                    .arg(readText(dir + QStringLiteral("/error.log"))));
        }
        const Outcome probe = runProcess({QStringLiteral("curl"), QStringLiteral("-sSf"),
            QStringLiteral("--cacert"), tls + QStringLiteral("ca.pem"), QStringLiteral("-d"),
            QStringLiteral("{}"), url(answers.constFirst().port, Protocol::apiPath)});
        if (probe.ok)
            return;
    }
    die(QStringLiteral("nginx does not answer"));
}

void Comparison::stopNginx()
{
    if (nginx == 0)
        return;
    ::kill(nginx, SIGTERM);
    int status = 0;
    waitpid(nginx, &status, 0);
    nginx = 0;
    nginxPid = 0;
}

Outcome Comparison::check(int port, const QString &client, bool fast, bool withoutFlush, int ahead)
{
    QStringList command;
    if (withoutFlush)
        command << QStringLiteral("env") << QStringLiteral("LD_PRELOAD=") + s.noflush;
    command << launcher << QStringLiteral("check") << site(port) << client
            << (fast ? QStringLiteral("fast") : QStringLiteral("full")) << bigPath;
    if (ahead >= 0)
        command << QString::number(ahead);
    return runProcess(command, root + QStringLiteral("/check.out"));
}

// One openssl process for every file, run in the client folder (relative paths keep the
// command line short; the stack limit is raised so that 100000 names fit).
Outcome Comparison::openssl(const QStringList &files, const QString &cwd)
{
    QFile list(root + QStringLiteral("/openssl.args"));
    if (!list.open(QIODevice::WriteOnly))
        die(QStringLiteral("cannot write the openssl list"));
    list.write(files.join(u'\n').toUtf8() + '\n');
    list.close();
    return runProcess({QStringLiteral("sh"), QStringLiteral("-c"),
        QStringLiteral("cd '%1' && ulimit -s unlimited && tr '\\n' '\\0' < '%2' | "
                       "xargs -0 -x -s 6000000 openssl dgst -sha256 > /dev/null")
            .arg(cwd, list.fileName())});
}

// Every path in one invocation, written into `out`.
Outcome Comparison::curlFiles(
    int port, const QString &name, const QStringList &paths, const QString &out, bool parallel)
{
    QFile config(root + QStringLiteral("/curl.config"));
    if (!config.open(QIODevice::WriteOnly))
        die(QStringLiteral("cannot write the curl configuration"));
    QByteArray text;
    for (const QString &path : paths) {
        text += "url = \"" + url(port, downloadPath(name) + path).toUtf8() + "\"\noutput = \""
            + (out + u'/' + path).toUtf8() + "\"\n";
    }
    config.write(text);
    config.close();
    const QStringList mode = parallel ? QStringList {QStringLiteral("--http2"),
                                 QStringLiteral("--parallel"), QStringLiteral("--parallel-max"),
                                 QStringLiteral("8"), QStringLiteral("--no-progress-meter")}
                                      : QStringList {QStringLiteral("--http1.1")};
    return runProcess(
        QStringList {QStringLiteral("curl"), QStringLiteral("-sS"), QStringLiteral("--fail")} + mode
        + QStringList {QStringLiteral("--create-dirs"), QStringLiteral("--cacert"),
            s.source + QStringLiteral("/tests/data/tls/ca.pem"), QStringLiteral("-A"),
            QStringLiteral("ZarvenorLauncher/" ZARVENOR_VERSION), QStringLiteral("-K"),
            config.fileName()});
}

int Comparison::run()
{
    setUp();
    warmUp();
    for (int round = 0; round < s.runs; ++round)
        runRound(round);
    stopLink();
    stopNginx();
    removeTree(root + QStringLiteral("/targets"));
    for (const Case &c : cases()) {
        if (c.afterRounds && measures(c))
            (this->*c.afterRounds)(c);
    }
    report();
    return 0;
}

// The data made and published, and nginx serving it; with --hold, nothing more.
void Comparison::setUp()
{
    if (!work.isValid())
        die(QStringLiteral("no temporary folder"));
    root = work.path();
    self = QCoreApplication::applicationFilePath();
    launcher = s.launcher.isEmpty() ? self : s.launcher;
    for (const Case &c : cases()) {
        if (c.link.index >= 0) {
            linkSamples.resize(std::max<size_t>(linkSamples.size(), size_t(c.link.index) + 1));
            linkSamples[c.link.index].launcher.resize(size_t(linkSettings(c.link).size()));
            linkSamples[c.link.index].launcherRss.resize(size_t(linkSettings(c.link).size()));
        }
    }
    prepare();
    startNginx();
    if (s.hold) {
        std::printf("serving %s on ports %d to %d; stop with a signal\n", qPrintable(root), s.port,
            s.port + 3);
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    largeClient = root + QStringLiteral("/clients/large");
    smallClient = root + QStringLiteral("/clients/small");
    smallDownloads = downloadFiles;
    smallDownloads.removeAll(bigPath);
    post = QString::fromUtf8(Protocol::updaterRequestBody(false, QStringLiteral(ZARVENOR_VERSION)));
}

// Every file read once, and a state file for the fast path.
void Comparison::warmUp()
{
    if (s.linkOnly)
        return;
    openssl(largeFiles, largeClient);
    openssl(smallFiles, smallClient);
    if (!check(s.port + 1, smallClient, false).ok)
        die(QStringLiteral("the check of the small-file client failed"));
}

// Each case measured in every round: its launcher's side and its references in alternation,
// the references first in every other round.
void Comparison::runRound(int round)
{
    std::printf("round %d of %d\n", round + 1, s.runs);
    std::fflush(stdout);
    const bool referenceFirst = round % 2 == 1;
    for (const Case &c : cases()) {
        for (int repeat = 0; c.launcher && measures(c) && repeat < c.repeats; ++repeat)
            runPair(c, referenceFirst);
    }
}

void Comparison::runPair(const Case &c, bool referenceFirst)
{
    if (referenceFirst && c.references)
        (this->*c.references)(c);
    (this->*c.launcher)(c);
    if (!referenceFirst && c.references)
        (this->*c.references)(c);
}

void Comparison::checkLargeClient(const Case &)
{
    const Outcome o = check(s.port, largeClient, false);
    samples.verifyLarge.push_back(o.figures.value(QStringLiteral("verify")));
}

void Comparison::opensslLargeClient(const Case &)
{
    samples.opensslLarge.push_back(openssl(largeFiles, largeClient).seconds);
}

void Comparison::checkSmallClient(const Case &)
{
    const Outcome o = check(s.port + 1, smallClient, false);
    samples.verifySmall.push_back(o.figures.value(QStringLiteral("verify")));
    samples.checkSmallRss.push_back(o.peakKiB);
}

void Comparison::opensslSmallClient(const Case &)
{
    samples.opensslSmall.push_back(openssl(smallFiles, smallClient).seconds);
}

// Downloads into empty folders of their own. Only the big file is removed after each run, the
// rest at the end: ext4 without a journal skips the inodes freed in the last minutes when it
// allocates (recently_deleted), so removing a thousand files right before the next download
// would make every file's creation there scan past them, which no installation into a folder
// of its own meets.
void Comparison::launcherDownload(const Case &)
{
    QString target = downloadTarget();
    const Outcome o = check(s.port + 2, target, false);
    if (!o.ok)
        die(QStringLiteral("the download check failed"));
    samples.downloadBig.push_back(o.figures.value(QStringLiteral("big")));
    samples.downloadSmall.push_back(o.figures.value(QStringLiteral("small")));
    samples.downloadRss.push_back(o.peakKiB);
    QFile::remove(target + u'/' + bigPath);
    if (s.noflush.isEmpty())
        return;
    target = downloadTarget();
    const Outcome n = check(s.port + 2, target, false, true);
    if (!n.ok)
        die(QStringLiteral("the download check without flushes failed"));
    samples.noFlushBig.push_back(n.figures.value(QStringLiteral("big")));
    samples.noFlushSmall.push_back(n.figures.value(QStringLiteral("small")));
    QFile::remove(target + u'/' + bigPath);
}

void Comparison::downloadReferences(const Case &)
{
    bareDownload({QStringLiteral("qtget")}, samples.qtBig, samples.qtSmall, samples.qtRss);
    QString target = downloadTarget();
    bareDownload({QStringLiteral("qtsave"), target, QStringLiteral("writeback,sha256")},
        samples.saveBig, samples.saveSmall, samples.saveRss);
    QFile::remove(target + u'/' + bigPath);
    target = downloadTarget();
    const Outcome big = curlFiles(s.port + 2, QStringLiteral("download"), {bigPath}, target);
    const Outcome small = curlFiles(s.port + 2, QStringLiteral("download"), smallDownloads, target);
    if (!big.ok || !small.ok)
        die(QStringLiteral("curl failed"));
    samples.curlBig.push_back(big.seconds);
    samples.curlSmall.push_back(small.seconds);
    samples.curlRss.push_back(std::max(big.peakKiB, small.peakKiB));
    QFile::remove(target + u'/' + bigPath);
}

// One of the bare Qt downloaders of this program (`arguments`: its mode, then what follows the
// base URL, the list and the big file's path).
void Comparison::bareDownload(const QStringList &arguments, std::vector<double> &big,
    std::vector<double> &small, std::vector<double> &rss)
{
    const Outcome o = runProcess(QStringList {self}
            + QStringList {arguments.first(),
                url(s.port + 2, downloadPath(QStringLiteral("download"))),
                root + QStringLiteral("/download.list"), bigPath}
            + arguments.mid(1),
        root + u'/' + arguments.first() + QStringLiteral(".out"));
    if (!o.ok)
        die(QStringLiteral("the bare Qt download (%1) failed").arg(arguments.first()));
    big.push_back(o.figures.value(QStringLiteral("big")));
    small.push_back(o.figures.value(QStringLiteral("small")));
    rss.push_back(o.peakKiB);
}

void Comparison::fastPath(const Case &)
{
    const Outcome o = check(s.port + 3, smallClient, true);
    if (!o.ok)
        die(QStringLiteral("the fast path failed"));
    samples.fast.push_back(o.seconds);
}

void Comparison::fastPathReferences(const Case &)
{
    const QString apiUrl = url(s.port + 3, Protocol::apiPath);
    const Outcome o
        = runProcess({QStringLiteral("curl"), QStringLiteral("-sS"), QStringLiteral("--fail"),
            QStringLiteral("--cacert"), s.source + QStringLiteral("/tests/data/tls/ca.pem"),
            QStringLiteral("-A"), QStringLiteral("ZarvenorLauncher/" ZARVENOR_VERSION),
            QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
            QStringLiteral("--data-binary"), post, apiUrl});
    const Outcome qt = runProcess({self, QStringLiteral("qtpost"), apiUrl, post});
    const Outcome qtSave = runProcess(
        {self, QStringLiteral("qtpost"), apiUrl, post, root + QStringLiteral("/bare-state.json")});
    if (!o.ok || !qt.ok || !qtSave.ok)
        die(QStringLiteral("the fast path's references failed"));
    samples.curlFast.push_back(o.seconds);
    samples.qtFast.push_back(qt.seconds);
    samples.qtFastSave.push_back(qtSave.seconds);
}

// The link emulator between the measured programs and nginx with `rttMs` of round trip (half of
// it each way) at the bandwidth of --link-mbit, relaying the four ports of the link's clients;
// started again when the round trip changes.
void Comparison::startLink(int rttMs)
{
    if (linkRtt == rttMs && linkPid > 0)
        return;
    stopLink();
    const QString out = root + QStringLiteral("/linkemu.out");
    QStringList command = {s.linkemu, QStringLiteral("--delay-ms"), QString::number(rttMs / 2.0),
        QStringLiteral("--mbit"), QString::number(s.linkMbit)};
    for (int i = 0; i < 4; ++i)
        command << QStringLiteral("--map")
                << QStringLiteral("%1:%2").arg(s.port + 8 + i).arg(s.port + 4 + i);
    linkPid = spawn(command, out);
    if (linkPid == 0)
        die(QStringLiteral("cannot start the link emulator ") + s.linkemu);
    for (int attempt = 0; attempt < 100 && !readText(out).contains(QLatin1String("ready"));
         ++attempt)
        QThread::msleep(50);
    if (!readText(out).contains(QLatin1String("ready")))
        die(QStringLiteral("the link emulator does not start"));
    linkRtt = rttMs;
}

void Comparison::stopLink()
{
    if (linkPid > 0) {
        ::kill(linkPid, SIGTERM);
        int status = 0;
        waitpid(linkPid, &status, 0);
    }
    linkPid = 0;
    linkRtt = -1;
}

// A first install into an empty folder for every download setting of the case, one after the
// other.
void Comparison::linkLauncher(const Case &c)
{
    startLink(c.link.rttMs);
    LinkSamples &measured = linkSamples[size_t(c.link.index)];
    const QList<int> settings = linkSettings(c.link);
    for (qsizetype i = 0; i < settings.size(); ++i) {
        const QString target = downloadTarget();
        const Outcome o = check(linkPort(c.link), target, false, false, settings.at(i));
        if (!o.ok)
            die(QStringLiteral("the check over the link failed (%1 ahead)").arg(settings.at(i)));
        measured.launcher[size_t(i)].push_back(o.figures.value(QStringLiteral("download")));
        measured.launcherRss[size_t(i)].push_back(o.peakKiB);
        if (c.link.client == LinkCase::Large)
            QFile::remove(target + u'/' + bigPath);
    }
    if (s.noflush.isEmpty() || c.link.client != LinkCase::Small || c.link.defaultKeepAlive)
        return;
    const Outcome n = check(linkPort(c.link), downloadTarget(), false, true, settings.constLast());
    if (!n.ok)
        die(QStringLiteral("the check over the link without flushes failed"));
    measured.launcherNoFlush.push_back(n.figures.value(QStringLiteral("download")));
}

// curl one file after another on one connection, then 8 at once over HTTP/2.
void Comparison::linkReferences(const Case &c)
{
    startLink(c.link.rttMs);
    LinkSamples &measured = linkSamples[size_t(c.link.index)];
    for (const bool parallel : {false, true}) {
        const QString target = downloadTarget();
        const Outcome o = curlFiles(linkPort(c.link), linkClientName(c.link.client),
            linkFiles[c.link.client], target, parallel);
        if (!o.ok)
            die(QStringLiteral("curl over the link failed"));
        (parallel ? measured.curlParallel : measured.curlSequential).push_back(o.seconds);
        if (c.link.client == LinkCase::Large)
            QFile::remove(target + u'/' + bigPath);
    }
}

// The manifest benchmark, in-process, on the small client's signed manifest: the CPU time of
// every repetition of each of its four benchmarks.
void Comparison::manifestBenchmark(const Case &)
{
    const QString gbenchOut = root + QStringLiteral("/gbench.json");
    const Outcome gb = runProcess({s.gbench, QStringLiteral("--manifest"),
        root + QStringLiteral("/publish/small/manifest.json"), QStringLiteral("--site"),
        site(s.port + 1),
        QStringLiteral("--benchmark_filter=^(parseManifest|fromJson|qtStepsAlone|bareQtReader)/"),
        QStringLiteral("--benchmark_repetitions=%1").arg(std::max(5, s.runs * 3)),
        QStringLiteral("--benchmark_enable_random_interleaving=true"),
        QStringLiteral("--benchmark_out=") + gbenchOut,
        QStringLiteral("--benchmark_out_format=json")});
    if (!gb.ok)
        die(QStringLiteral("the manifest benchmark failed"));
    const std::pair<QLatin1String, std::vector<double> *> benchmarks[] = {
        {QLatin1String("parseManifest"), &samples.parse},
        {QLatin1String("fromJson"), &samples.fromJson},
        {QLatin1String("qtStepsAlone"), &samples.qtSteps},
        {QLatin1String("bareQtReader"), &samples.bareReader},
    };
    const QJsonArray results = QJsonDocument::fromJson(readText(gbenchOut).toUtf8())
                                   .object()
                                   .value(QLatin1String("benchmarks"))
                                   .toArray();
    for (const QJsonValue &value : results) {
        const QJsonObject b = value.toObject();
        if (b.value(QLatin1String("run_type")).toString() != QLatin1String("iteration"))
            continue;
        const QString name = b.value(QLatin1String("run_name")).toString();
        for (const auto &[prefix, target] : benchmarks) {
            if (name.startsWith(prefix)) {
                target->push_back(b.value(QLatin1String("cpu_time")).toDouble());
                break;
            }
        }
    }
}

QString sec(double v)
{
    return QString::number(v, 'f', 3) + QStringLiteral(" s");
}

QString msText(double v)
{
    return QString::number(v, 'f', 1) + QStringLiteral(" ms");
}

QString mibText(double kibValue)
{
    return QString::number(kibValue / 1024.0, 'f', 1) + QStringLiteral(" MiB");
}

QString times(double v)
{
    return std::isfinite(v) ? QString::number(v, 'f', 2) + QStringLiteral("×")
                            : QStringLiteral("–");
}

QString signedMs(double v)
{
    return QStringLiteral("%1%2 ms")
        .arg(v >= 0 ? QStringLiteral("+") : QString())
        .arg(v, 0, 'f', 1);
}

// The mark of a row whose goal `c.goal` holds for `figure`, or whose ceiling's goal holds for
// `ceilingFigure` where `ceilingApplies`.
Row::Mark markOf(const Case &c, double figure, double ceilingFigure, bool ceilingApplies = true)
{
    return c.goal.metBy(figure)                            ? Row::Met
        : ceilingApplies && c.ceiling.metBy(ceilingFigure) ? Row::MetAtCeiling
                                                           : Row::Missed;
}

const QString ceilingDownloader = QStringLiteral("bare Qt + QSaveFile + SHA-256");

void Comparison::largeVerificationRows(const Case &c, std::vector<Row> &rows) const
{
    const double largeMiB = s.bigMiB + s.largeCount;
    const double verify = median(samples.verifyLarge);
    rows.push_back(
        {QStringLiteral("verify %1 MiB file + %2 × 1 MiB, warm").arg(s.bigMiB).arg(s.largeCount),
            sec(verify) + QStringLiteral(" (%1 MB/s)").arg(qRound(largeMiB * mib / 1e6 / verify)),
            QStringLiteral("openssl dgst -sha256: ") + sec(median(samples.opensslLarge)),
            times(median(samples.opensslLarge) / verify), c.goal.text, Row::NoGoal});
}

void Comparison::smallVerificationRows(const Case &c, std::vector<Row> &rows) const
{
    const double ratio = median(samples.opensslSmall) / median(samples.verifySmall);
    rows.push_back({QStringLiteral("verify %1 × 4 KiB, nested, warm").arg(s.smallCount),
        sec(median(samples.verifySmall)),
        QStringLiteral("openssl dgst -sha256: ") + sec(median(samples.opensslSmall)), times(ratio),
        c.goal.text, c.goal.metBy(ratio) ? Row::Met : Row::Missed});
}

void Comparison::verificationMemoryRows(const Case &c, std::vector<Row> &rows) const
{
    const double rss = median(samples.checkSmallRss);
    rows.push_back({QStringLiteral("peak RSS of the %1-file check").arg(s.smallCount), mibText(rss),
        QStringLiteral("–"), QStringLiteral("–"), c.goal.text,
        c.goal.metBy(rss) ? Row::Met : Row::Missed});
}

void Comparison::bigDownloadRows(const Case &c, std::vector<Row> &rows) const
{
    const double launcherBig = median(samples.downloadBig);
    const double ratio = median(samples.qtBig) / launcherBig;
    const double ceilingRatio = median(samples.saveBig) / launcherBig;
    rows.push_back({QStringLiteral("download %1 MiB file, HTTPS loopback").arg(s.bigMiB),
        sec(launcherBig),
        QStringLiteral("bare Qt: %1; curl: %2 (%3)")
            .arg(sec(median(samples.qtBig)), sec(median(samples.curlBig)),
                times(median(samples.curlBig) / launcherBig)),
        times(ratio) + QStringLiteral(" of bare Qt"), c.goal.text, markOf(c, ratio, ceilingRatio)});
    rows.push_back(
        {QStringLiteral("  the same, at the stack's ceiling"), QStringLiteral("as above"),
            ceilingDownloader + QStringLiteral(": ") + sec(median(samples.saveBig)),
            times(ceilingRatio) + QStringLiteral(" of ") + ceilingDownloader, c.ceiling.text,
            Row::NoGoal});
}

void Comparison::smallDownloadRows(const Case &c, std::vector<Row> &rows) const
{
    const double launcherSmall = median(samples.downloadSmall);
    const double overheadMs = (launcherSmall - median(samples.qtSmall)) * 1000 / s.downloadCount;
    const double ceilingOverheadMs
        = (launcherSmall - median(samples.saveSmall)) * 1000 / s.downloadCount;
    rows.push_back({QStringLiteral("download %1 × 64 KiB").arg(s.downloadCount), sec(launcherSmall),
        QStringLiteral("bare Qt: %1; curl: %2 (%3)")
            .arg(sec(median(samples.qtSmall)), sec(median(samples.curlSmall)),
                times(median(samples.curlSmall) / launcherSmall)),
        QStringLiteral("%1 ms/file over bare Qt").arg(overheadMs, 0, 'f', 2), c.goal.text,
        markOf(c, overheadMs, ceilingOverheadMs)});
    rows.push_back({QStringLiteral("  the same, at the stack's ceiling"),
        QStringLiteral("as above"),
        ceilingDownloader + QStringLiteral(": ") + sec(median(samples.saveSmall)),
        QStringLiteral("%1 ms/file over ").arg(ceilingOverheadMs, 0, 'f', 2) + ceilingDownloader,
        c.ceiling.text, Row::NoGoal});
}

// Only where the download was also measured without its flushes (--noflush).
void Comparison::noFlushRows(const Case &c, std::vector<Row> &rows) const
{
    if (s.noflush.isEmpty())
        return;
    const double ratio = median(samples.qtBig) / median(samples.noFlushBig);
    const double overheadMs
        = (median(samples.noFlushSmall) - median(samples.qtSmall)) * 1000 / s.downloadCount;
    rows.push_back({QStringLiteral("  the same two, disk flush before each rename left out"),
        sec(median(samples.noFlushBig)) + QStringLiteral(" / ") + sec(median(samples.noFlushSmall)),
        QStringLiteral("bare Qt as above"),
        times(ratio) + QStringLiteral(" of bare Qt / ")
            + QStringLiteral("%1 ms/file").arg(overheadMs, 0, 'f', 2),
        c.goal.text, Row::NoGoal});
}

void Comparison::downloadMemoryRows(const Case &c, std::vector<Row> &rows) const
{
    const double rss = median(samples.downloadRss);
    rows.push_back({QStringLiteral("peak RSS of the download check"), mibText(rss),
        QStringLiteral("bare Qt: %1; %2: %3; curl: %4")
            .arg(mibText(median(samples.qtRss)), ceilingDownloader,
                mibText(median(samples.saveRss)), mibText(median(samples.curlRss))),
        QStringLiteral("–"), c.goal.text, c.goal.metBy(rss) ? Row::Met : Row::Missed});
}

void Comparison::parseRows(const Case &c, std::vector<Row> &rows) const
{
    const double parse = median(samples.parse);
    const double fromJson = median(samples.fromJson);
    const double bareReader = median(samples.bareReader);
    const double ratio = parse / fromJson;
    const double readerRatio = parse / bareReader;
    rows.push_back({QStringLiteral("parseManifest, signed %1 entries (CPU time)").arg(s.smallCount),
        msText(parse),
        QStringLiteral("QJsonDocument::fromJson of the payload: ") + msText(fromJson), times(ratio),
        c.goal.text, markOf(c, ratio, readerRatio)});
    rows.push_back({QStringLiteral("  the same, at the stack's ceiling"),
        QStringLiteral("as above"),
        QStringLiteral("bare Qt reader (envelope, SHA-256, payload fromJson, per entry "
                       "QJsonObject reads, QSet<QString>, the record; no rule): %1 (%2 fromJson)")
            .arg(msText(bareReader), times(bareReader / fromJson)),
        times(readerRatio) + QStringLiteral(" of the bare Qt reader"), c.ceiling.text,
        Row::NoGoal});
}

// Where the floor lies: Qt's and libcrypto's own steps for the same envelope (envelope
// fromJson, fromBase64, SHA-256, payload fromJson) with no entry read at all.
void Comparison::qtStepsRows(const Case &c, std::vector<Row> &rows) const
{
    const double qtSteps = median(samples.qtSteps);
    rows.push_back(
        {QStringLiteral("  Qt's own steps alone, no entry read"), QStringLiteral("as above"),
            QStringLiteral(
                "envelope fromJson + fromBase64 + SHA-256 + payload fromJson: %1 (%2 fromJson)")
                .arg(msText(qtSteps), times(qtSteps / median(samples.fromJson))),
            times(median(samples.parse) / qtSteps) + QStringLiteral(" of these steps"), c.goal.text,
            Row::NoGoal});
}

void Comparison::fastPathRows(const Case &c, std::vector<Row> &rows) const
{
    const double fast = median(samples.fast);
    const double curl = median(samples.curlFast);
    const double ceiling = median(samples.qtFastSave);
    const double delta = (fast - curl) * 1000;
    const double ceilingDelta = (ceiling - curl) * 1000;
    const double ceilingRatio = fast / ceiling;
    rows.push_back({QStringLiteral("fast path (installation current), whole process"),
        msText(fast * 1000), QStringLiteral("curl, same POST: ") + msText(curl * 1000),
        signedMs(delta), c.goal.text, markOf(c, delta, ceilingRatio, ceilingDelta > c.goal.limit)});
    rows.push_back({QStringLiteral("  the same, at the stack's ceiling"),
        QStringLiteral("as above"),
        QStringLiteral("bare Qt, same POST and TLS settings, + signature check + QSaveFile of the "
                       "state: %1 (%2 over curl)")
            .arg(msText(ceiling * 1000), signedMs(ceilingDelta)),
        times(ceilingRatio) + QStringLiteral(" of that"), c.ceiling.text, Row::NoGoal});
}

void Comparison::qtStackRows(const Case &c, std::vector<Row> &rows) const
{
    const double qtFast = median(samples.qtFast);
    rows.push_back({QStringLiteral("  Qt's stack alone"), QStringLiteral("as above"),
        QStringLiteral("bare Qt, same POST and TLS settings, answer read and dropped: %1 (%2 over "
                       "curl)")
            .arg(msText(qtFast * 1000), signedMs((qtFast - median(samples.curlFast)) * 1000)),
        times(median(samples.fast) / qtFast) + QStringLiteral(" of bare Qt"), c.goal.text,
        Row::NoGoal});
}

QString Comparison::linkClientText(LinkCase::Client client) const
{
    switch (client) {
    case LinkCase::Small:
        return QStringLiteral("%1 × 16 KiB").arg(s.linkSmallCount);
    case LinkCase::Medium:
        return QStringLiteral("%1 × 1 MiB").arg(s.linkMediumCount);
    case LinkCase::Large:
        return QStringLiteral("1 × %1 MiB").arg(s.linkLargeMiB);
    }
    return QString();
}

// The launcher at every setting and curl against the link limit (the client's bytes at the
// link's bandwidth); the figure is the ratio of the largest setting.
void Comparison::linkRows(const Case &c, std::vector<Row> &rows) const
{
    const LinkSamples &measured = linkSamples[size_t(c.link.index)];
    const double limit = linkLimitSeconds(c.link);
    const QList<int> settings = linkSettings(c.link);
    QStringList launcherText;
    double figure = 0;
    for (qsizetype i = 0; i < settings.size(); ++i) {
        const double t = median(measured.launcher[size_t(i)]);
        figure = t / limit;
        launcherText.append(
            QStringLiteral("N=%1: %2 (%3)").arg(settings.at(i)).arg(sec(t), times(figure)));
    }
    if (!measured.launcherNoFlush.empty()) {
        const double t = median(measured.launcherNoFlush);
        launcherText.append(QStringLiteral("N=%1 without the disk flushes: %2 (%3)")
                                .arg(settings.constLast())
                                .arg(sec(t), times(t / limit)));
    }
    const QString limitText = QStringLiteral("link limit: ") + sec(limit);
    const QString name = c.link.defaultKeepAlive
        ? QStringLiteral("  the same, nginx's default keepalive_requests")
        : QStringLiteral("%1 ms RTT, %2 Mbit/s: %3")
              .arg(c.link.rttMs)
              .arg(s.linkMbit)
              .arg(linkClientText(c.link.client));
    const QString reference = c.link.defaultKeepAlive
        ? limitText
        : QStringLiteral("curl one connection: %1 (%2); curl 8 at once, HTTP/2: %3 (%4); %5")
              .arg(sec(median(measured.curlSequential)),
                  times(median(measured.curlSequential) / limit),
                  sec(median(measured.curlParallel)), times(median(measured.curlParallel) / limit),
                  limitText);
    rows.push_back({name, launcherText.join(QLatin1String("; ")), reference,
        times(figure) + QStringLiteral(" of the link limit at N=%1").arg(settings.constLast()),
        c.goal.text,
        c.goal.kind == Goal::None  ? Row::NoGoal
            : c.goal.metBy(figure) ? Row::Met
                                   : Row::Missed});
}

// The largest peak memory (median over the rounds) of each setting over every case of the link,
// with the case it was seen in; the goal holds for the largest setting.
void Comparison::linkMemoryRows(const Case &c, std::vector<Row> &rows) const
{
    QStringList launcherText;
    double largest = 0;
    for (const int setting : QList<int> {0} + s.ahead) {
        double peak = 0;
        QString where;
        for (const Case &other : cases()) {
            const qsizetype i
                = other.link.index >= 0 ? linkSettings(other.link).indexOf(setting) : -1;
            if (i < 0)
                continue;
            const double rss = median(linkSamples[size_t(other.link.index)].launcherRss[size_t(i)]);
            if (rss > peak) {
                peak = rss;
                where = QStringLiteral("%1 ms, %2%3")
                            .arg(other.link.rttMs)
                            .arg(linkClientText(other.link.client),
                                other.link.defaultKeepAlive ? QStringLiteral(", default keep-alive")
                                                            : QString());
            }
        }
        largest = peak;
        launcherText.append(QStringLiteral("N=%1: %2 (%3)").arg(setting).arg(mibText(peak), where));
    }
    rows.push_back({QStringLiteral("peak RSS of the installs over the link"),
        launcherText.join(QLatin1String("; ")), QStringLiteral("–"), QStringLiteral("–"),
        c.goal.text, c.goal.metBy(largest) ? Row::Met : Row::Missed});
}

QString Comparison::header() const
{
    return QStringLiteral("%1, %2 cores; %3; medians of %4 alternating runs")
        .arg(processorName())
        .arg(QThread::idealThreadCount())
        .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODate))
        .arg(s.runs);
}

QString markText(Row::Mark mark)
{
    switch (mark) {
    case Row::NoGoal:
        return QStringLiteral("–");
    case Row::Missed:
        return QStringLiteral("MISSED");
    case Row::Met:
        return QStringLiteral("met");
    case Row::MetAtCeiling:
        return QStringLiteral("met at the stack's ceiling");
    }
    return QString();
}

// Every case's rows, printed as a table and written as Markdown where --markdown asks for it.
void Comparison::report() const
{
    std::vector<Row> rows;
    for (const Case &c : cases()) {
        if (measures(c))
            (this->*c.rows)(c, rows);
    }

    const QString title = header();
    QString md = title
        + QStringLiteral("\n\n| case | launcher | reference (same run) | ratio | goal | "
                         "|\n|---|---|---|---|---|---|\n");
    std::printf("\n%s\n\n", qPrintable(title));
    std::printf(
        "%-46s %-20s %-58s %-28s %-16s %s\n", "case", "launcher", "reference", "ratio", "goal", "");
    for (const Row &row : rows) {
        const QString mark = markText(row.mark);
        std::printf("%-46s %-20s %-58s %-28s %-16s %s\n", qPrintable(row.name),
            qPrintable(row.launcher), qPrintable(row.reference), qPrintable(row.ratio),
            qPrintable(row.goal), qPrintable(mark));
        md += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 |\n")
                  .arg(row.name, row.launcher, row.reference, row.ratio, row.goal, mark);
    }
    if (!s.markdown.isEmpty()) {
        QFile file(s.markdown);
        if (file.open(QIODevice::WriteOnly))
            file.write(md.toUtf8());
        std::printf("\nMarkdown: %s\n", qPrintable(s.markdown));
    }
}

void usage()
{
    std::fprintf(stderr,
        "usage: bench_compare run --source DIR --publisher EXE --gbench EXE [--work DIR]\n"
        "         [--port N] [--runs N] [--big-mib N] [--large-count N] [--small-count N]\n"
        "         [--download-count N] [--markdown FILE] [--launcher EXE] [--noflush LIB] "
        "[--hold]\n"
        "         [--link | --link-only] [--linkemu EXE] [--ahead N,N...] [--link-mbit N]\n"
        "         [--link-small-count N] [--link-medium-count N] [--link-large-mib N]\n"
        "       bench_compare check SITE CLIENT_DIR full|fast BIG_PATH [DOWNLOAD_AHEAD]\n"
        "       bench_compare qtget BASE_URL LIST_FILE BIG_PATH\n"
        "       bench_compare qtpost URL BODY [STATE_FILE]\n"
        "       bench_compare qtsave BASE_URL LIST_FILE BIG_PATH TARGET_DIR "
        "writeback|plain[,sha256]\n");
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(BuildConfig::applicationVersion());
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    const QString mode = args.value(0);
    if (mode == QLatin1String("check") && (args.size() == 5 || args.size() == 6))
        return runServiceCheck(args.at(1), args.at(2), args.at(3) == QLatin1String("fast"),
            args.at(4), args.size() == 6 ? args.at(5).toInt() : -1);
    if (mode == QLatin1String("qtpost") && (args.size() == 3 || args.size() == 4))
        return runBareQtPost(QUrl(args.at(1)), args.at(2).toUtf8(), args.value(3));
    if (mode == QLatin1String("qtget") && args.size() == 4)
        return runBareQtDownload(QUrl(args.at(1)), args.at(2), args.at(3));
    if (mode == QLatin1String("qtsave") && args.size() == 6) {
        const QStringList words = args.at(5).split(u',');
        BareSaveOptions options;
        options.writeBack = words.contains(QLatin1String("writeback"));
        options.hash = words.contains(QLatin1String("sha256"));
        return runBareQtSave(QUrl(args.at(1)), args.at(2), args.at(3), args.at(4), options);
    }
    if (mode != QLatin1String("run")) {
        usage();
        return 2;
    }

    Settings settings;
    if (const QByteArray port = qgetenv("ZARVENOR_BENCH_PORT"); !port.isEmpty())
        settings.port = port.toInt();
    if (args.removeAll(QStringLiteral("--hold")) > 0)
        settings.hold = true;
    if (args.removeAll(QStringLiteral("--link")) > 0)
        settings.link = true;
    if (args.removeAll(QStringLiteral("--link-only")) > 0)
        settings.linkOnly = true;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString option = args.at(i);
        const QString value = args.at(i + 1);
        if (option == QLatin1String("--source"))
            settings.source = value;
        else if (option == QLatin1String("--publisher"))
            settings.publisher = value;
        else if (option == QLatin1String("--gbench"))
            settings.gbench = value;
        else if (option == QLatin1String("--work"))
            settings.workBase = value;
        else if (option == QLatin1String("--launcher"))
            settings.launcher = value;
        else if (option == QLatin1String("--noflush"))
            settings.noflush = value;
        else if (option == QLatin1String("--markdown"))
            settings.markdown = value;
        else if (option == QLatin1String("--port"))
            settings.port = value.toInt();
        else if (option == QLatin1String("--runs"))
            settings.runs = std::max(1, value.toInt());
        else if (option == QLatin1String("--big-mib"))
            settings.bigMiB = std::max<qint64>(1, value.toLongLong());
        else if (option == QLatin1String("--large-count"))
            settings.largeCount = std::max(0, value.toInt());
        else if (option == QLatin1String("--small-count"))
            settings.smallCount = std::clamp(value.toInt(), 4, 100000);
        else if (option == QLatin1String("--download-count"))
            settings.downloadCount = std::max(1, value.toInt());
        else if (option == QLatin1String("--linkemu"))
            settings.linkemu = value;
        else if (option == QLatin1String("--ahead")) {
            settings.ahead.clear();
            for (const QString &n : value.split(u',', Qt::SkipEmptyParts))
                settings.ahead.append(std::clamp(n.toInt(), 1, 128));
        } else if (option == QLatin1String("--link-mbit"))
            settings.linkMbit = std::max(1, value.toInt());
        else if (option == QLatin1String("--link-small-count"))
            settings.linkSmallCount = std::max(1, value.toInt());
        else if (option == QLatin1String("--link-medium-count"))
            settings.linkMediumCount = std::max(1, value.toInt());
        else if (option == QLatin1String("--link-large-mib"))
            settings.linkLargeMiB = std::max<qint64>(1, value.toLongLong());
        else {
            usage();
            return 2;
        }
    }
    if (settings.source.isEmpty() || settings.publisher.isEmpty()
        || (settings.gbench.isEmpty() && !settings.linkOnly)
        || ((settings.link || settings.linkOnly)
            && (settings.linkemu.isEmpty() || settings.ahead.isEmpty()))) {
        usage();
        return 2;
    }
    std::signal(SIGINT, stopOnSignal);
    std::signal(SIGTERM, stopOnSignal);
    Comparison comparison(settings);
    return comparison.run();
}

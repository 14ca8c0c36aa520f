// Load run of release hosting: the same small published client served on 127.0.0.1 by
// nginx + PHP-FPM (the files of deploy/) and by zarvenor-devserver, one after the other, each
// put through
//   1. API answers: many clients sending version requests over kept-alive connections;
//      requests per second and the answer time's p50 and p99, measured by the client;
//   2. many concurrent real launchers in the API-only check (--verify-updater-api);
//   3. many concurrent real launchers each installing the client into an empty folder
//      (--verify-fast-update); every installed folder is compared with the published client.
// Every launcher must exit with 0 and every installed folder must match, or the run fails.
// The servers' memory is sampled throughout: the peak of the summed resident sizes of their
// processes. Everything is bounded: fixed counts, and every wait has a time limit.

#include "protocol.h"
#include "testfiles.h"
#include "trustedroots.h"
#include "versionanswer.h"
#include "webstack.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

namespace {
// Five minutes, applied to each wait on its own and not to a phase as a whole: the API phase
// passes it to the warm-up, the start signal and the timed requests separately.
constexpr int phaseTimeoutMs = 300000;
const QString api = Protocol::apiPath;
// Built once and posted unchanged by every client, warm-ups included. The client threads only read
// it, so they can share it without a lock.
const QByteArray versionRequest
    = Protocol::updaterRequestBody(false, QStringLiteral(ZARVENOR_VERSION));

// Progress and errors go to stderr, while the final table is printed to stdout, so redirecting
// stdout keeps the table free of these lines.
void say(const QString &text)
{
    std::fprintf(stderr, "bench_load: %s\n", qPrintable(text));
    std::fflush(stderr);
}

// Reads the VmRSS line of /proc. A process that ended between being listed and being read cannot
// be opened and counts as 0, so the sampler's sum goes on without it.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Nearest-rank percentile without interpolation, so the result is always a measured value. The
// list is taken by value because sorting must not reorder the caller's samples; an empty list
// gives 0.
double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // Adding 0.5 before the cast rounds to the nearest index. With 200 values, p99 is 0.99 * 199 +
    // 0.5 = 197.51, so index 197; with 50 values it is 49.01, so index 49, the slowest of them.
    const qsizetype index
        = qBound<qsizetype>(0, qsizetype(p * double(values.size() - 1) + 0.5), values.size() - 1);
    return values.at(index);
}

// Runs the event loop until `done` holds or the limit passes; false on the limit.
bool waitFor(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds succeeds whatever the
    // limit. Replies and process signals of the calling thread are delivered by the
    // processEvents() call below, which is why the phases wait here instead of blocking.
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Results of one server, filled in phase by phase. API and log times are in milliseconds, the
// wall, check and install times in seconds, memory in KiB. The failure counts decide whether the
// server passed; the times never do.
struct Figures
{
    QString server;
    double apiRate = 0, apiP50 = 0, apiP99 = 0;
    double serverP50 = 0, serverP99 = 0; // the server's own log of the same requests
    int apiFailures = 0;
    double checkWall = 0, checkP50 = 0, checkP99 = 0;
    int checkFailures = 0;
    double installWall = 0, installP50 = 0, installP99 = 0;
    int installFailures = 0, installMismatches = 0;
    qint64 peakKiB = 0;
};

// Holds the one published client that both servers deliver, so their figures compare. prepare()
// must have returned true before either run method is called, since these read the folders and
// digests it fills in.
class LoadRun
{
public:
    LoadRun(int apiClients, int apiRequests, int checks, int installs) :
        apiClients(apiClients), apiRequests(apiRequests), checks(checks), installs(installs)
    {
    }

    bool prepare();
    bool runNginx(Figures &figures);
    bool runDevServer(Figures &figures);

private:
    // `serverTimes` gives the answer times (ms) of every API request the server has logged.
    // `masters`: the server's main processes; they and their children are sampled.
    bool measure(Figures &figures, const QList<qint64> &masters,
        const std::function<QList<double>()> &serverTimes);
    void apiPhase(Figures &figures, const std::function<QList<double>()> &serverTimes);
    void checkPhase(Figures &figures);
    void installPhase(Figures &figures);
    // Starts `count` launchers at once, the i-th being programs[i] (or the first of them);
    // their run times in seconds and the time until the last ended, and how many did not exit
    // with 0.
    int runLaunchers(int count, const QStringList &arguments, const QStringList &programs,
        QList<double> &seconds, double &wall);

    const int apiClients, apiRequests, checks, installs;
    // Holds the client, its published form, the nginx site, the development server's log and the
    // install folders; QTemporaryDir deletes it all when the run object goes.
    QTemporaryDir temp;
    // Given to the launchers as XDG_RUNTIME_DIR, so that they do not use the runtime directory of
    // the user's own session.
    QTemporaryDir runtimeDir;
    QString client;
    QString published;
    // The reference that every installed folder is compared with. An empty value marks a folder
    // and cannot be mistaken for an empty file, whose SHA-256 is still 32 bytes long.
    QMap<QString, QByteArray> clientDigests; // relative path -> SHA-256 (folders: empty)
};

bool LoadRun::prepare()
{
    if (!temp.isValid() || !runtimeDir.isValid())
        return false;
    client = temp.filePath(QStringLiteral("client"));
    published = temp.filePath(QStringLiteral("published"));
    // A small client: 24 files, about 1.2 MiB.
    bool written = writeFile(client + QLatin1String("/cliente.exe"), patterned(300 * 1024, 1));
    // Each file gets its own size and pattern number, 61440 bytes with 2 for part0 up to 61451
    // bytes with 13 for part11. Once a write has failed, the && skips the remaining ones.
    for (int i = 0; i < 12; ++i)
        written = written
            && writeFile(client + QStringLiteral("/data/part%1.pak").arg(i),
                patterned(60 * 1024 + i, i + 2));
    for (int i = 0; i < 6; ++i)
        written = written
            && writeFile(client + QStringLiteral("/modules/module%1.bin").arg(i),
                patterned(20 * 1024, i + 40));
    // These names contain a blank, so the run also covers paths that have to be percent-encoded in
    // a download address.
    for (int i = 0; i < 5; ++i)
        written = written
            && writeFile(
                client + QStringLiteral("/mods/mod %1.txt").arg(i), QByteArray(1000 + i, 'm'));
    if (!written)
        return false;
    // Taken from the source folder and not from the published one, so that a mistake made in
    // publishing would also show up as a mismatch after the install.
    for (const QString &entry : treeOf(client)) {
        const QString path = client + QLatin1Char('/') + entry;
        clientDigests.insert(entry,
            QFileInfo(path).isFile()
                ? QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256)
                : QByteArray());
    }
    QString output;
    // The base URL names the port that both servers listen on, which lets one published release
    // serve for both runs.
    if (!publishClient(client, QStringLiteral("1.0.0"),
            QStringLiteral("https://127.0.0.1:%1/update/cliente/1.0.0/").arg(ZARVENOR_LOAD_PORT),
            published, output)) {
        say(output);
        return false;
    }
    return true;
}

bool LoadRun::runNginx(Figures &figures)
{
    figures.server = QStringLiteral("nginx + PHP-FPM");
    WebStack web(temp.filePath(QStringLiteral("site")));
    QString output;
    WebStack::Options options;
    options.port = quint16(ZARVENOR_LOAD_PORT);
    options.workers = 2;
    if (!web.start(options, output)
        || !web.switchRelease({QStringLiteral("1.0.0"), published, client}, output)) {
        say(output);
        return false;
    }
    // Reads the log afresh on each call, because apiPhase() calls it before the timed requests and
    // then repeatedly until their lines have appeared.
    const auto serverTimes = [&web] {
        QList<double> times;
        for (const QString &line : web.accessLog()) {
            const QStringList fields = line.split(QLatin1Char(' '));
            // Only lines for the API path count, so downloads stay out of the figures. The sixth
            // field is in seconds: 0.012 becomes 12 ms, the unit of the client's own times.
            if (fields.size() >= 6 && fields.at(1) == api)
                times << fields.at(5).toDouble() * 1000.0;
        }
        return times;
    };
    const bool ok = measure(figures, web.masterIds(), serverTimes);
    if (!ok)
        say(web.diagnostics().right(4000));
    return ok;
}

bool LoadRun::runDevServer(Figures &figures)
{
    figures.server = QStringLiteral("zarvenor-devserver");
    QProcess server;
    // The server's stderr is its request log, which serverTimes reads back from this file. Its
    // stdout stays connected to the QProcess, because the first output there is the sign that it
    // has started.
    server.setStandardErrorFile(temp.filePath(QStringLiteral("devserver.log")));
    server.start(QStringLiteral(ZARVENOR_DEVSERVER_EXE),
        {QStringLiteral("--publish-dir"), published, QStringLiteral("--client-dir"), client,
            QStringLiteral("--cert"), QStringLiteral(ZARVENOR_TEST_DATA_DIR "/tls/server-cert.pem"),
            QStringLiteral("--key"), QStringLiteral(ZARVENOR_TEST_DATA_DIR "/tls/server-key.pem"),
            QStringLiteral("--port"), QString::number(ZARVENOR_LOAD_PORT)});
    // If the program cannot be started, the || skips the second wait. Otherwise the load begins
    // only after the server has printed something, or the run is given up after ten seconds.
    if (!server.waitForStarted() || !server.waitForReadyRead(10000)) {
        say(QStringLiteral("the development server did not start"));
        return false;
    }
    const qint64 pid = server.processId();
    const QString log = temp.filePath(QStringLiteral("devserver.log"));
    const auto serverTimes = [log] {
        QList<double> times;
        // Static, so the pattern is compiled once although the log is parsed repeatedly while
        // polling. It matches only API answers with status 200 and captures the whole milliseconds
        // before "ms".
        static const QRegularExpression line(
            QStringLiteral("\"POST /update/api/updater\\.php\" 200 \\d+ bytes (\\d+) ms"));
        for (const QString &text : QString::fromUtf8(readFile(log)).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = line.match(text);
            if (match.hasMatch())
                times << match.captured(1).toDouble();
        }
        return times;
    };
    const bool ok = measure(figures, {pid}, serverTimes);
    // Killed and then waited for, so that the process has ended before its QProcess is destroyed.
    server.kill();
    server.waitForFinished();
    return ok;
}

// Runs the three phases in turn while the sampler records memory, then passes the server only if
// all four failure counts are zero. The peak covers all phases together, not each one.
bool LoadRun::measure(Figures &figures, const QList<qint64> &masters,
    const std::function<QList<double>()> &serverTimes)
{
    // Sampled on a thread of its own: scanning /proc takes milliseconds on a busy machine, and
    // on the event loop of the load clients it would show up in their answer times.
    std::atomic<bool> stop {false};
    // Only the sampler writes this value, so reading the old maximum and storing the new one needs
    // no compare-and-swap.
    std::atomic<qint64> peak {0};
    std::thread sampler([&] {
        while (!stop) {
            qint64 sum = 0;
            // The children are looked up again for each sample, so worker processes started or
            // ended during the load are followed. Pages shared between processes are counted once
            // for each of them, as resident sizes are simply added.
            for (const qint64 pid : WebStack::withChildren(masters))
                sum += residentKiB(pid);
            peak = qMax(peak.load(), sum);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    apiPhase(figures, serverTimes);
    checkPhase(figures);
    installPhase(figures);
    // The sampler uses stop, peak and masters by reference, so it has to be joined before this
    // function returns. Destroying a std::thread that is still joinable would also end the
    // program.
    stop = true;
    sampler.join();
    figures.peakKiB = peak;
    return figures.apiFailures == 0 && figures.checkFailures == 0 && figures.installFailures == 0
        && figures.installMismatches == 0;
}

// One thread of the API load: `clients` kept-alive connections, each sending its next request
// when the last is answered, until `requests` are answered. A warm-up request per client sets
// up its TLS connection first; then the thread waits for `go`.
struct ApiClients
{
    int clients = 0;
    int requests = 0;
    // Filled only by the thread running run(). apiPhase() reads it, like failures, after waiting
    // for that thread, so neither needs a lock.
    QList<double> latencies; // ms
    int failures = 0;

    void run(const QNetworkRequest &request, std::atomic<int> &warm, const std::atomic<bool> &go)
    {
        // One network manager per client: each keeps its own connection alive.
        std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
        // Created inside run() and not by the caller, because a network manager belongs to the
        // thread that creates it and must be used there.
        for (int i = 0; i < clients; ++i)
            managers.push_back(std::make_unique<QNetworkAccessManager>());
        int pending = clients;
        for (auto &manager : managers) {
            QNetworkReply *reply = manager->post(request, versionRequest);
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &pending] {
                --pending;
                reply->deleteLater();
            });
        }
        waitFor([&] { return pending == 0; }, phaseTimeoutMs);
        // Counted even when the warm-up ran into its limit, so that apiPhase() is not left waiting
        // for this thread. Warm-up answers enter neither latencies nor failures.
        ++warm;
        waitFor([&] { return go.load(); }, phaseTimeoutMs);

        int started = 0;
        int finished = 0;
        // Sends one request and, from its finished handler, calls itself for the same manager.
        // Each client therefore has at most one request in flight, and the load adapts to the
        // server's speed. It is captured by reference, so it must outlive the replies that call
        // it.
        std::function<void(QNetworkAccessManager *)> next = [&](QNetworkAccessManager *manager) {
            if (started >= requests)
                return;
            ++started;
            // Shared with the handler, because the clock has to live on after this call has
            // returned and until the reply arrives.
            auto clock = std::make_shared<QElapsedTimer>();
            clock->start();
            QNetworkReply *reply = manager->post(request, versionRequest);
            QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply, clock, manager] {
                // Taken first in the handler, before the body is read and checked, so that this
                // work does not count as answer time.
                latencies << double(clock->nsecsElapsed()) / 1e6;
                const int status
                    = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (status != 200 || reply->readAll().isEmpty())
                    ++failures;
                ++finished;
                reply->deleteLater();
                next(manager);
            });
        };
        // Sends the first request of each client; the handlers send the rest. With 13 clients and
        // 1250 requests, 13 start here and 1237 follow as answers come in. With fewer requests
        // than clients, the surplus clients send nothing.
        for (auto &manager : managers)
            next(manager.get());
        if (!waitFor([&] { return finished == started && started >= requests; }, phaseTimeoutMs))
            failures += requests - finished;
    }
};

// Splits the load over the threads, lets them all warm up, then releases them together and times
// them until the last has ended. The same requests are then looked up in the server's log for its
// own view of the times.
void LoadRun::apiPhase(Figures &figures, const std::function<QList<double>()> &serverTimes)
{
    QNetworkRequest request(
        QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(ZARVENOR_LOAD_PORT).arg(api)));
    request.setSslConfiguration(updaterSslConfiguration());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setHeader(
        QNetworkRequest::UserAgentHeader, QStringLiteral("ZarvenorLauncher/" ZARVENOR_VERSION));
    // HTTP/1.1 on both servers, so that the figures compare (the development server speaks
    // nothing else); the launchers of the other phases use HTTP/2 for the API where offered.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    // The clients are spread over a few threads, so that the load client is not what limits
    // the rate.
    const int threads = qMin(apiClients, 4);
    // Sized once, before any thread starts: the threads work on these elements by reference, and
    // growing the vector later would move them.
    std::vector<ApiClients> shares(threads);
    std::vector<std::unique_ptr<QThread>> workers;
    std::atomic<int> warm {0};
    std::atomic<bool> go {false};
    for (int t = 0; t < threads; ++t) {
        // The remainder goes to the first threads, one each: 50 clients on 4 threads become 13,
        // 13, 12 and 12, so the shares add up to exactly the number asked for.
        shares[t].clients = apiClients / threads + (t < apiClients % threads ? 1 : 0);
        shares[t].requests = apiRequests / threads + (t < apiRequests % threads ? 1 : 0);
        // The index is captured by value, since the loop changes t while the new thread may not
        // have read it yet.
        workers.emplace_back(QThread::create([&, t] { shares[t].run(request, warm, go); }));
        workers.back()->start();
    }
    waitFor([&] { return warm.load() == threads; }, phaseTimeoutMs);
    // Read after the warm-up and before the start signal, so that the log lines already there,
    // warm-ups included, can be skipped below.
    const qsizetype loggedBefore = serverTimes().size();
    QElapsedTimer wall;
    wall.start();
    go = true;
    for (auto &worker : workers)
        worker->wait();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;

    QList<double> latencies;
    for (const ApiClients &share : shares) {
        latencies += share.latencies;
        figures.apiFailures += share.failures;
    }
    // Finished replies divided by the time from the start signal to the end of the last thread:
    // 5000 in 2.5 s give 2000 per second.
    figures.apiRate = double(latencies.size()) / seconds;
    figures.apiP50 = percentile(latencies, 0.50);
    figures.apiP99 = percentile(latencies, 0.99);
    // The server's log is written when an answer is complete; give the last lines a moment.
    waitFor([&] { return serverTimes().size() >= loggedBefore + latencies.size(); }, 5000);
    // Drops the lines logged before the start signal. The launchers of the later phases have not
    // been started yet, so their API requests are not among these.
    const QList<double> logged = serverTimes().mid(loggedBefore);
    figures.serverP50 = percentile(logged, 0.50);
    figures.serverP99 = percentile(logged, 0.99);
}

// Expects a program list that is not empty. Results arrive through the finished signals while
// waitFor() runs the event loop, so seconds is in order of completion, not of start.
int LoadRun::runLaunchers(int count, const QStringList &arguments, const QStringList &programs,
    QList<double> &seconds, double &wall)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    // Without these variables the launchers find no display of the user's session and no platform
    // choice made for it, so they run headless wherever the bench is started.
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QLatin1String(name));
    std::vector<std::unique_ptr<QProcess>> processes;
    int failures = 0;
    int done = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        // Connected before start(), so that even a launcher that ends at once is counted.
        QObject::connect(process.get(), &QProcess::finished, process.get(),
            [&, started](int code, QProcess::ExitStatus status) {
                seconds << double(started->nsecsElapsed()) / 1e9;
                if (status != QProcess::NormalExit || code != 0)
                    ++failures;
                ++done;
            });
        // checkPhase() passes a single program, which the fallback uses for each index past the
        // first; installPhase() passes one per launcher.
        process->start(programs.value(i, programs.constFirst()), arguments);
        processes.push_back(std::move(process));
    }
    if (!waitFor([&] { return done == count; }, phaseTimeoutMs)) {
        failures += count - done;
        for (auto &process : processes)
            process->kill();
        // Gives the killed processes time to report, because their handlers write to local
        // variables of this function.
        waitFor([&] { return done == count; }, 10000);
    }
    wall = double(clock.nsecsElapsed()) / 1e9;
    return failures;
}

void LoadRun::checkPhase(Figures &figures)
{
    QList<double> seconds;
    figures.checkFailures = runLaunchers(checks, {QStringLiteral("--verify-updater-api")},
        {QStringLiteral(ZARVENOR_LOAD_LAUNCHER)}, seconds, figures.checkWall);
    figures.checkP50 = percentile(seconds, 0.50);
    figures.checkP99 = percentile(seconds, 0.99);
}

void LoadRun::installPhase(Figures &figures)
{
    // The name is built from the length of the server's name, 15 for "nginx + PHP-FPM" and 18 for
    // "zarvenor-devserver", so the two runs get separate folders without blanks or plus signs in
    // the path.
    const QString root = temp.filePath(QStringLiteral("installs-%1").arg(figures.server.size()));
    QStringList programs;
    for (int i = 0; i < installs; ++i) {
        // Each launcher gets a copy in a folder of its own, which is also where its installed
        // client is looked for afterwards. Copying is done before any launcher starts, so it is
        // not part of the measured times.
        const QString launcher = QStringLiteral("%1/%2/ZarvenorLauncher").arg(root).arg(i);
        if (!QDir().mkpath(QFileInfo(launcher).absolutePath())
            || !QFile::copy(QStringLiteral(ZARVENOR_LOAD_LAUNCHER), launcher)) {
            // One failure is enough to make measure() report false; no launcher is started and the
            // install times stay 0.
            ++figures.installFailures;
            return;
        }
        programs << launcher;
    }
    QList<double> seconds;
    figures.installFailures = runLaunchers(
        installs, {QStringLiteral("--verify-fast-update")}, programs, seconds, figures.installWall);
    figures.installP50 = percentile(seconds, 0.50);
    figures.installP99 = percentile(seconds, 0.99);

    for (int i = 0; i < installs; ++i) {
        const QString folder = QStringLiteral("%1/%2").arg(root).arg(i);
        QMap<QString, QByteArray> found;
        for (const QString &entry : treeOf(folder)) {
            // The launcher's copy and its state file are not part of the published client, so they
            // are left out of the comparison.
            if (entry == QLatin1String("ZarvenorLauncher") || entry == QLatin1String(stateFileName))
                continue;
            const QString path = folder + QLatin1Char('/') + entry;
            found.insert(entry,
                QFileInfo(path).isFile()
                    ? QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256)
                    : QByteArray());
        }
        // The maps are equal only if both paths and digests agree, so a missing, an extra and a
        // changed entry each count. A folder counts once however many of its entries differ.
        if (found != clientDigests)
            ++figures.installMismatches;
    }
    // Removed before the next server's run, since each folder holds about 1.2 MiB of client and a
    // launcher.
    QDir(root).removeRecursively();
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Load run of release hosting: nginx + PHP-FPM (deploy/) and zarvenor-devserver, side by "
        "side, under real headless launchers on 127.0.0.1:%1.")
                                         .arg(ZARVENOR_LOAD_PORT));
    parser.addHelpOption();
    const QCommandLineOption clientsOption(QStringLiteral("api-clients"),
        QStringLiteral("Clients sending API requests at once (default 50)."), QStringLiteral("n"),
        QStringLiteral("50"));
    const QCommandLineOption requestsOption(QStringLiteral("api-requests"),
        QStringLiteral("API requests in all (default 5000)."), QStringLiteral("n"),
        QStringLiteral("5000"));
    const QCommandLineOption checksOption(QStringLiteral("checks"),
        QStringLiteral("Concurrent --verify-updater-api launchers (default 200)."),
        QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption installsOption(QStringLiteral("installs"),
        QStringLiteral("Concurrent full installs (default 50)."), QStringLiteral("n"),
        QStringLiteral("50"));
    parser.addOptions({clientsOption, requestsOption, checksOption, installsOption});
    parser.process(app);
    // Bounded, so that a typo cannot start a run without end.
    const auto count = [&](const QCommandLineOption &option) {
        return qBound(1, parser.value(option).toInt(),
            option.names() == requestsOption.names() ? 100000 : 1000);
    };

    QString why;
    // Checked before anything is written, so that a machine without the web stack gets the reason
    // straight away.
    if (!WebStack::installed(why)) {
        say(why);
        return 1;
    }
    LoadRun run(
        count(clientsOption), count(requestsOption), count(checksOption), count(installsOption));
    if (!run.prepare()) {
        say(QStringLiteral("cannot prepare the client"));
        return 1;
    }
    QList<Figures> table;
    bool ok = true;
    // The second server is measured even if the first one failed, so the table always has both
    // rows; ok keeps the failure for the exit code.
    for (int server = 0; server < 2; ++server) {
        Figures figures;
        const bool passed = server == 0 ? run.runNginx(figures) : run.runDevServer(figures);
        say(QStringLiteral("%1: %2").arg(
            figures.server, passed ? QStringLiteral("passed") : QStringLiteral("FAILED")));
        ok = ok && passed;
        table << figures;
    }

    std::printf("\n%-20s %9s %9s %9s %9s %9s | %-27s | %-27s | %9s\n", "server", "API req/s",
        "API p50", "API p99", "log p50", "log p99",
        qPrintable(QStringLiteral("%1 API checks: wall p50 p99").arg(count(checksOption))),
        qPrintable(QStringLiteral("%1 installs: wall p50 p99").arg(count(installsOption))),
        "peak RSS");
    // as_const keeps the range loop from detaching the implicitly shared list, which would copy
    // it.
    for (const Figures &f : std::as_const(table)) {
        std::printf("%-20s %9.0f %7.1fms %7.1fms %7.1fms %7.1fms | %6.2fs %6.2fs %6.2fs %3s | "
                    "%6.2fs %6.2fs %6.2fs %3s | %6.1fMiB\n",
            qPrintable(f.server), f.apiRate, f.apiP50, f.apiP99, f.serverP50, f.serverP99,
            f.checkWall, f.checkP50, f.checkP99, f.checkFailures ? "ERR" : "ok", f.installWall,
            f.installP50, f.installP99, f.installFailures || f.installMismatches ? "ERR" : "ok",
            double(f.peakKiB) / 1024.0);
        // The counts are printed only for a server with failures, as the table row itself shows no
        // more than ERR.
        if (f.apiFailures || f.checkFailures || f.installFailures || f.installMismatches)
            std::printf("  %s: %d API failures, %d check failures, %d install failures, %d "
                        "installed folders that differ\n",
                qPrintable(f.server), f.apiFailures, f.checkFailures, f.installFailures,
                f.installMismatches);
    }
    std::printf(
        "API answers: %d clients on up to 4 threads, each its own kept-alive connection, %d "
        "version "
        "requests in all; API p50/p99: the client's time from request sent to body received; log "
        "p50/p99: the server's own log of them (1 ms resolution).\n",
        count(clientsOption), count(requestsOption));
    return ok ? 0 : 1;
}

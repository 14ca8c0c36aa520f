// More than one server: two origin sites of deploy/ (nginx + PHP-FPM on 127.0.0.2 and
// 127.0.0.3) behind the caching edge of deploy/nginx-zarvenor-edge.conf (on 127.0.0.1, the
// site host the launchers are built for). Real headless launchers check in a loop, each in a
// client folder of its own, while a new release is staged on both origins and then activated
// on both with switch-release.sh: every check succeeds (no launcher asks for a file that its
// origin does not hold yet), every check ends with the files of one release, never a mix, and
// the origins' access logs show each piece of each file fetched once, by the edge, however many
// launchers installed it.

#include "testfiles.h"
#include "webstack.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <numeric>

namespace {
constexpr int launcherLoops = 4;
constexpr qint64 phaseLimitMs = 180000; // a hung server or launcher, not a slow machine

using Digests = QMap<QString, QByteArray>; // path -> SHA-256 of every file below a folder

Digests digestsOf(const QString &folder, const QStringList &ignored = {})
{
    Digests digests;
    for (const QString &entry : treeOf(folder)) {
        const QString path = folder + QLatin1Char('/') + entry;
        if (QFileInfo(path).isFile() && !ignored.contains(entry))
            digests.insert(
                entry, QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256));
    }
    return digests;
}

// Requests and body bytes of a server's access log, for the report.
struct Traffic
{
    int requests = 0;
    qint64 bytes = 0;
};
} // namespace

class tst_WebEdge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void releaseStagedAndActivatedUnderChecks();

private:
    QString baseUrl(const QString &version) const;
    bool makeClient(const QString &version, QString &error);

    QTemporaryDir temp;
    QTemporaryDir runtimeDir; // XDG_RUNTIME_DIR of the launchers
    std::unique_ptr<WebStack> origins[2];
    std::unique_ptr<EdgeStack> edge;
    QHash<QString, Digests> releases; // version -> the client's files
    const quint16 port = ZARVENOR_TEST_WEB_PORT;
};

QString tst_WebEdge::baseUrl(const QString &version) const
{
    return QStringLiteral("https://127.0.0.1:%1/update/cliente/%2/").arg(port).arg(version);
}

// The client of `version` in <temp>/client-<version>, published into <temp>/published-<version>.
// 1.0.1 changes a file of three slices, two small files, and adds one.
bool tst_WebEdge::makeClient(const QString &version, QString &error)
{
    const QString client = temp.filePath(QStringLiteral("client-") + version);
    const bool next = version != QLatin1String("1.0.0");
    bool written = writeFile(client + QLatin1String("/cliente.exe"), "MZ edge client")
        && writeFile(client + QLatin1String("/data/world.pak"),
            patterned(9 * 1024 * 1024 + 5, next ? 11 : 10))
        && writeFile(client + QLatin1String("/data/empty.bin"), QByteArray())
        && writeFile(client + QLatin1String("/mods/readme.txt"), "mods");
    for (int i = 0; i < 24; ++i)
        written = written
            && writeFile(
                client + QStringLiteral("/%1/part%2.bin").arg(i % 2 ? "modules" : "data").arg(i),
                patterned(20000 + 977 * i, i + (next && i < 2 ? 100 : 0)));
    if (next)
        written
            = written && writeFile(client + QLatin1String("/data/added.bin"), patterned(3333, 7));
    if (!written) {
        error = QStringLiteral("cannot write %1").arg(client);
        return false;
    }
    releases.insert(version, digestsOf(client));
    return publishClient(client, version, baseUrl(version),
        temp.filePath(QStringLiteral("published-") + version), error);
}

void tst_WebEdge::initTestCase()
{
    QString why;
    if (!WebStack::installed(why))
        QSKIP(qPrintable(why));
    QVERIFY(temp.isValid() && runtimeDir.isValid());
    QVERIFY2(QFileInfo(QStringLiteral(ZARVENOR_TEST_WEB_LAUNCHER)).isExecutable(),
        ZARVENOR_TEST_WEB_LAUNCHER);
    QString error;
    for (const char *version : {"1.0.0", "1.0.1"})
        QVERIFY2(makeClient(QLatin1String(version), error), qPrintable(error));

    EdgeStack::Options edgeOptions;
    edgeOptions.port = port;
    for (int i = 0; i < 2; ++i) {
        origins[i]
            = std::make_unique<WebStack>(temp.filePath(QStringLiteral("origin%1").arg(i + 1)));
        WebStack::Options options;
        options.port = port;
        options.address = QStringLiteral("127.0.0.%1").arg(i + 2);
        // The launchers' site host is the edge's.
        options.siteHost = QStringLiteral("127.0.0.1:%1").arg(port);
        QVERIFY2(origins[i]->start(options, error), qPrintable(error));
        edgeOptions.origins.append({options.address, port});
    }
    edge = std::make_unique<EdgeStack>();
    QVERIFY2(edge->start(edgeOptions, error), qPrintable(error));
}

void tst_WebEdge::cleanupTestCase()
{
    if (QTest::currentTestFailed()) {
        if (edge)
            qWarning("%s", qPrintable(edge->diagnostics()));
        for (const auto &origin : origins) {
            if (origin)
                qWarning("%s", qPrintable(origin->diagnostics()));
        }
    }
    edge.reset();
    for (auto &origin : origins)
        origin.reset();
}

void tst_WebEdge::releaseStagedAndActivatedUnderChecks()
{
    // Runs switch-release.sh on origin `node` with `arguments`; its output on failure.
    const auto switchOn = [this](int node, const QStringList &arguments, QString &output) {
        return origins[node]->switchRelease(arguments, output);
    };
    const auto stageArguments = [this](const QString &version) {
        return QStringList {QStringLiteral("--stage"), version,
            temp.filePath(QStringLiteral("published-") + version),
            temp.filePath(QStringLiteral("client-") + version)};
    };
    // The first release: staged on both, then activated on both; only the last activation
    // asks the live site, when every origin answers with it.
    QString output;
    for (int node = 0; node < 2; ++node)
        QVERIFY2(
            switchOn(node, stageArguments(QStringLiteral("1.0.0")), output), qPrintable(output));
    QVERIFY2(switchOn(0,
                 {QStringLiteral("--no-live-check"), QStringLiteral("--activate"),
                     QStringLiteral("1.0.0")},
                 output),
        qPrintable(output));
    QVERIFY2(switchOn(1, {QStringLiteral("--activate"), QStringLiteral("1.0.0")}, output),
        qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("the live site passes")), qPrintable(output));

    // Launchers in empty folders, each checking again as soon as its last check ended.
    struct Loop
    {
        QString folder;
        std::unique_ptr<QProcess> process;
        int runs = 0;
        bool startedAfterActivation = false;
        bool done = false;
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QLatin1String(name));
    Loop loops[launcherLoops];
    for (int i = 0; i < launcherLoops; ++i) {
        loops[i].folder = temp.filePath(QStringLiteral("installed-%1").arg(i));
        QVERIFY(QDir().mkpath(loops[i].folder));
        QVERIFY(QFile::copy(QStringLiteral(ZARVENOR_TEST_WEB_LAUNCHER),
            loops[i].folder + QLatin1String("/ZarvenorLauncher")));
    }

    enum class Step { FirstInstalls, Staging, Activating, Activated } step = Step::FirstInstalls;
    QStringList failures;
    QHash<QString, int> endings; // version installed -> checks that ended with it
    const QStringList ignored {QStringLiteral("ZarvenorLauncher"), QLatin1String(stateFileName)};

    const auto startRun = [&](Loop &loop) {
        loop.process = std::make_unique<QProcess>();
        loop.process->setProcessEnvironment(environment);
        loop.process->setProcessChannelMode(QProcess::MergedChannels);
        loop.startedAfterActivation = step == Step::Activated;
        loop.process->start(loop.folder + QLatin1String("/ZarvenorLauncher"),
            {QStringLiteral("--verify-fast-update")});
    };
    // A finished check: its outcome, and which release the folder holds now.
    const auto finishRun = [&](Loop &loop) {
        ++loop.runs;
        if (loop.process->exitStatus() != QProcess::NormalExit || loop.process->exitCode() != 0)
            failures << QStringLiteral("%1, check %2: exit %3: %4")
                            .arg(loop.folder)
                            .arg(loop.runs)
                            .arg(loop.process->exitCode())
                            .arg(QString::fromUtf8(loop.process->readAll()));
        const Digests installed = digestsOf(loop.folder, ignored);
        const QString version = releases.key(installed);
        if (version.isEmpty())
            failures << QStringLiteral("%1, check %2: the files of no single release")
                            .arg(loop.folder)
                            .arg(loop.runs);
        ++endings[version];
        loop.done = loop.startedAfterActivation;
    };

    // The switch on the origins, one script at a time, while the launchers go on.
    QList<std::pair<int, QStringList>> switches {
        {0, stageArguments(QStringLiteral("1.0.1"))},
        {1, stageArguments(QStringLiteral("1.0.1"))},
        {0,
            {QStringLiteral("--no-live-check"), QStringLiteral("--activate"),
                QStringLiteral("1.0.1")}},
        {1, {QStringLiteral("--activate"), QStringLiteral("1.0.1")}},
    };
    QProcess script;
    int nextSwitch = 0;
    QString switchOutputs;

    const QStringList edgeBefore = edge->accessLog();
    QStringList originBefore[2] = {origins[0]->accessLog(), origins[1]->accessLog()};
    QElapsedTimer clock;
    clock.start();
    for (Loop &loop : loops)
        startRun(loop);
    while (!std::all_of(std::begin(loops), std::end(loops), [](const Loop &l) { return l.done; })) {
        QVERIFY2(clock.elapsed() < phaseLimitMs,
            qPrintable(failures.join(QLatin1Char('\n')) + switchOutputs));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        for (Loop &loop : loops) {
            if (loop.process->state() != QProcess::NotRunning || loop.done)
                continue;
            loop.process->waitForFinished();
            finishRun(loop);
            if (!loop.done)
                startRun(loop);
        }
        if (step == Step::FirstInstalls
            && std::all_of(
                std::begin(loops), std::end(loops), [](const Loop &l) { return l.runs > 0; }))
            step = Step::Staging;
        if ((step == Step::Staging || step == Step::Activating)
            && script.state() == QProcess::NotRunning) {
            if (nextSwitch > 0) {
                script.waitForFinished();
                const QString text = QString::fromUtf8(script.readAll());
                switchOutputs += text;
                QVERIFY2(script.exitCode() == 0, qPrintable(text));
            }
            if (nextSwitch == int(switches.size())) {
                step = Step::Activated;
            } else {
                if (nextSwitch == 2)
                    step = Step::Activating;
                origins[switches.at(nextSwitch).first]->startSwitchRelease(
                    script, switches.at(nextSwitch).second);
                ++nextSwitch;
            }
        }
    }
    const double seconds = double(clock.elapsed()) / 1000.0;

    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    for (const Loop &loop : loops)
        QCOMPARE(digestsOf(loop.folder, ignored), releases.value(QStringLiteral("1.0.1")));
    QVERIFY(switchOutputs.contains(QLatin1String("the live site passes")));

    // Each piece of each file reached an origin once: the edge's one fetch.
    QHash<QString, int> fetches; // "URI range" -> GETs of it on both origins
    Traffic originTraffic;
    for (int node = 0; node < 2; ++node) {
        const QStringList log = origins[node]->accessLog();
        for (const QString &line : log) {
            const QStringList f = line.split(QLatin1Char(' '));
            if (f.size() < 8 || !f.at(1).startsWith(QLatin1String("/update/cliente/")))
                continue;
            if (f.at(0) == QLatin1String("GET"))
                ++fetches[f.at(1) + QLatin1Char(' ') + f.at(7)];
        }
        for (const QString &line : log.mid(originBefore[node].size())) {
            const QStringList f = line.split(QLatin1Char(' '));
            ++originTraffic.requests;
            originTraffic.bytes += f.value(6).toLongLong();
        }
    }
    QVERIFY(!fetches.isEmpty());
    for (auto it = fetches.cbegin(); it != fetches.cend(); ++it)
        QVERIFY2(it.value() == 1,
            qPrintable(QStringLiteral("%1 fetched %2 times").arg(it.key()).arg(it.value())));

    Traffic edgeTraffic;
    int edgeFiles = 0;
    for (const QString &line : edge->accessLog().mid(edgeBefore.size())) {
        const QStringList f = line.split(QLatin1Char(' '));
        ++edgeTraffic.requests;
        edgeTraffic.bytes += f.value(4).toLongLong();
        edgeFiles += f.value(1).startsWith(QLatin1String("/update/cliente/")) ? 1 : 0;
    }
    qInfo("%d launchers, %d checks in %.1f s (%s)", launcherLoops,
        std::accumulate(
            std::begin(loops), std::end(loops), 0, [](int n, const Loop &l) { return n + l.runs; }),
        seconds,
        qPrintable(QStringLiteral("1.0.0: %1, 1.0.1: %2")
                       .arg(endings.value(QStringLiteral("1.0.0")))
                       .arg(endings.value(QStringLiteral("1.0.1")))));
    qInfo("edge: %d requests (%d of files), %.1f requests/s, %lld body bytes", edgeTraffic.requests,
        edgeFiles, edgeTraffic.requests / seconds, static_cast<long long>(edgeTraffic.bytes));
    qInfo("origins: %d requests, %.1f requests/s, %lld body bytes", originTraffic.requests,
        originTraffic.requests / seconds, static_cast<long long>(originTraffic.bytes));
}

QTEST_GUILESS_MAIN(tst_WebEdge)
#include "tst_webedge.moc"

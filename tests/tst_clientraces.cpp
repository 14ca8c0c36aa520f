// Another local user of a shared game folder racing the update, as full checks against the
// HTTPS fixture server:
//   - the target's folder swapped for a link to an outside folder at the moment the install
//     makes its backup, gives its new file a name, or commits it (an inotify watcher on the
//     folder reacts to each);
//   - a folder on the way to a new nested path flipped between a link and nothing in a tight
//     loop while the check makes its folders.
// Each is run many times. The outside folder is watched with inotify: nothing there is ever
// opened, written or created, and each check fails with the containment message or succeeds
// with its file inside the client directory.
//
// With ZARVENOR_TEST_REFUSE set (see syscallrefusal.h) the service runs its fallbacks for
// older kernels and file systems under the same attacks.

#include "buildconfig.h"
#include "fileaccesswatch.h"
#include "syscallrefusal.h"
#include "updatefixture.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <functional>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {
constexpr int runsPerCase = 50;
const QString escapesClient = QStringLiteral("O caminho do manifesto escapa da pasta do cliente.");

QByteArray systemName(const QString &path)
{
    return QFile::encodeName(path);
}

// Watches `folder` from a thread of its own and, at the first event that `trigger` takes,
// renames the folder to `folder` + ".away" and puts a link to `outside` in its place.
class FolderSwapper
{
public:
    using Trigger = std::function<bool(uint32_t mask, const QString &name)>;

    FolderSwapper(const QString &folder, const QString &outside, Trigger trigger) :
        folder(systemName(folder)),
        away(systemName(folder + QStringLiteral(".away"))),
        outside(systemName(outside)),
        trigger(std::move(trigger)),
        watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
        stop(::eventfd(0, EFD_CLOEXEC))
    {
        if (watch < 0 || stop < 0
            || ::inotify_add_watch(watch, this->folder.constData(), IN_CREATE | IN_MOVED_TO) < 0)
            return;
        valid = true;
        thread = std::thread([this] { run(); });
    }
    ~FolderSwapper()
    {
        finish();
        if (watch >= 0)
            ::close(watch);
        if (stop >= 0)
            ::close(stop);
    }

    bool isValid() const { return valid; }
    // Stops watching; true when the swap was made.
    bool finish()
    {
        if (thread.joinable()) {
            const uint64_t one = 1;
            (void)!::write(stop, &one, sizeof one);
            thread.join();
        }
        return swapped;
    }

private:
    // Events that arrived before the stop are still taken: on a busy machine the check may
    // end before this thread has read them.
    void run()
    {
        pollfd fds[2] = {{watch, POLLIN, 0}, {stop, POLLIN, 0}};
        alignas(inotify_event) char buffer[4096];
        while (::poll(fds, 2, -1) >= 0) {
            for (ssize_t count; (count = ::read(watch, buffer, sizeof buffer)) > 0;) {
                for (ssize_t at = 0; at < count;) {
                    const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                    const QString name = event->len ? QFile::decodeName(event->name) : QString();
                    if (trigger(event->mask, name)) {
                        swapped = ::rename(folder.constData(), away.constData()) == 0
                            && ::symlink(outside.constData(), folder.constData()) == 0;
                        return;
                    }
                    at += ssize_t(sizeof(inotify_event) + event->len);
                }
            }
            if (fds[1].revents & POLLIN)
                return;
        }
    }

    const QByteArray folder;
    const QByteArray away;
    const QByteArray outside;
    const Trigger trigger;
    const int watch;
    const int stop;
    bool valid = false;
    std::atomic<bool> swapped {false};
    std::thread thread;
};

// Flips `path` between a link to `outside` and nothing, as fast as it can, until destroyed.
// A real folder that the check makes there meanwhile is removed again while it is empty.
class PathFlipper
{
public:
    PathFlipper(const QString &path, const QString &outside) :
        path(systemName(path)), outside(systemName(outside))
    {
        thread = std::thread([this] {
            while (!stopping.load(std::memory_order_relaxed)) {
                ::symlink(this->outside.constData(), this->path.constData());
                if (::unlink(this->path.constData()) != 0 && errno == EISDIR)
                    ::rmdir(this->path.constData());
            }
        });
    }
    ~PathFlipper()
    {
        stopping = true;
        thread.join();
    }

private:
    const QByteArray path;
    const QByteArray outside;
    std::atomic<bool> stopping {false};
    std::thread thread;
};

// Runs one full check of the fixture's service on the client directory `client` and waits for
// its end. The fixture's server and service serve every run of a case, so that the runs do not
// pay for a server and TLS sessions each.
bool runCheckIn(UpdateFixture &fixture, const QString &client)
{
    UpdaterServiceTestAccess::setClientDirectory(*fixture.service, client);
    fixture.clear();
    fixture.service->startCheck(true);
    return QTest::qWaitFor([&] { return fixture.ends > 0; }, UpdateFixture::checkTimeoutMs)
        && fixture.ends == 1;
}

} // namespace

class tst_ClientRaces : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void folderSwappedDuringInstall_data();
    void folderSwappedDuringInstall();
    void newPathFlippedWhileFoldersAreMade();
};

void tst_ClientRaces::initTestCase()
{
    SKIP_WITHOUT_FIXTURE_TLS();
    QCoreApplication::setApplicationVersion(BuildConfig::applicationVersion());
    const QByteArray refused = qgetenv("ZARVENOR_TEST_REFUSE");
    if (!refused.isEmpty() && !refuseSystemFeatures(refused))
        QSKIP("cannot install the seccomp filter that stands for an older system");
}

void tst_ClientRaces::folderSwappedDuringInstall_data()
{
    QTest::addColumn<QString>("moment");
    QTest::newRow("the backup appears") << "backup";
    QTest::newRow("the new file gets a name") << "named";
    QTest::newRow("the commit") << "commit";
}

void tst_ClientRaces::folderSwappedDuringInstall()
{
    QFETCH(QString, moment);
    const QString path = QStringLiteral("data/small.pak");
    const QByteArray oldContent = patterned(1048576, 1);
    const QByteArray newContent = patterned(1048576, 2);
    const QByteArray victim = "someone else's small.pak";
    const FolderSwapper::Trigger trigger = [moment](uint32_t mask, const QString &name) {
        if (moment == QLatin1String("backup"))
            return name == QLatin1String("small.pak.launcher-backup");
        if (moment == QLatin1String("named"))
            return (mask & IN_CREATE) && name.startsWith(QLatin1String(".zarvenor-"));
        return (mask & IN_MOVED_TO) && name == QLatin1String("small.pak");
    };

    UpdateFixture fixture;
    QVERIFY(fixture.ready);
    fixture.server.publishClient(QStringLiteral("1.0"), {{path, newContent}});
    int refused = 0;
    for (int run = 0; run < runsPerCase; ++run) {
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        QVERIFY(writeFile(outside.filePath(QStringLiteral("small.pak")), victim));
        const QMap<QString, QByteArray> outsideBefore = contentsOf(outside.path());
        QTemporaryDir client;
        QVERIFY(client.isValid());
        QVERIFY(writeFile(client.filePath(path), oldContent));

        FileAccessWatch outsideWatch(outside.path());
        QVERIFY(outsideWatch.isValid());
        FolderSwapper swapper(client.filePath(QStringLiteral("data")), outside.path(), trigger);
        QVERIFY(swapper.isValid());
        QVERIFY(runCheckIn(fixture, client.path()));
        QVERIFY2(swapper.finish(), "the watcher saw no such moment");

        const QStringList accesses = outsideWatch.accesses();
        QVERIFY2(accesses.isEmpty(),
            qPrintable(QStringLiteral("run %1: %2").arg(run).arg(accesses.join(u','))));
        QCOMPARE(contentsOf(outside.path()), outsideBefore);
        if (!fixture.failures.isEmpty()) {
            QCOMPARE(fixture.failures, QStringList {escapesClient});
            ++refused;
            continue;
        }
        // Installed in the folder that was examined, which now lies at data.away; "data" is
        // the link, still pointing outside.
        QCOMPARE(readFile(client.filePath(QStringLiteral("data.away/small.pak"))), newContent);
        QVERIFY(!QFileInfo::exists(
            client.filePath(QStringLiteral("data.away/small.pak.launcher-backup"))));
        QCOMPARE(
            QFileInfo(client.filePath(QStringLiteral("data"))).symLinkTarget(), outside.path());
    }
    qInfo("%d of %d checks refused, the others installed inside", refused, runsPerCase);
}

// "newdir" comes and goes as a link to the outside folder while the check makes
// "newdir/sub" for "newdir/sub/file".
void tst_ClientRaces::newPathFlippedWhileFoldersAreMade()
{
    const QString path = QStringLiteral("newdir/sub/file");
    const QByteArray content = patterned(4096, 3);
    UpdateFixture fixture;
    QVERIFY(fixture.ready);
    fixture.server.publishClient(QStringLiteral("1.0"), {{path, content}});
    int refused = 0;
    for (int run = 0; run < runsPerCase; ++run) {
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        QTemporaryDir client;
        QVERIFY(client.isValid());

        FileAccessWatch outsideWatch(outside.path());
        QVERIFY(outsideWatch.isValid());
        {
            PathFlipper flipper(client.filePath(QStringLiteral("newdir")), outside.path());
            QVERIFY(runCheckIn(fixture, client.path()));
        }

        const QStringList accesses = outsideWatch.accesses();
        QVERIFY2(accesses.isEmpty(),
            qPrintable(QStringLiteral("run %1: %2").arg(run).arg(accesses.join(u','))));
        QVERIFY2(treeOf(outside.path()).isEmpty(), qPrintable(treeOf(outside.path()).join(u',')));
        if (!fixture.failures.isEmpty()) {
            QCOMPARE(fixture.failures, QStringList {escapesClient});
            ++refused;
            continue;
        }
        QVERIFY(!QFileInfo(client.filePath(QStringLiteral("newdir"))).isSymLink());
        QCOMPARE(readFile(client.filePath(path)), content);
    }
    qInfo("%d of %d checks refused, the others installed inside", refused, runsPerCase);
}

QTEST_GUILESS_MAIN(tst_ClientRaces)
#include "tst_clientraces.moc"

// Download faults that need the operating system's help: a commit refused by a locked
// target, a full disk, and the service destroyed while it verifies or downloads. Each with one
// transfer at a time and with 8 requests sent ahead.

#include "buildconfig.h"
#include "updatefixture.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThreadPool>

#include <memory>

#if defined(Q_OS_WIN)
#include <QDir>

#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

using ManifestFile = UpdaterService::ManifestFile;

// Keeps a file from being renamed over or removed, not even by root, until the object goes.
// Linux: the immutable attribute (chattr +i). Windows: an open handle that does not share
// deletion, which is what replacing or removing a file needs.
class ReplacementLock
{
public:
    explicit ReplacementLock(const QString &path);
    ~ReplacementLock();
    ReplacementLock(const ReplacementLock &) = delete;
    ReplacementLock &operator=(const ReplacementLock &) = delete;

    bool isLocked() const { return locked; }

private:
    QString path;
    bool locked = false;
#if defined(Q_OS_WIN)
    HANDLE handle = INVALID_HANDLE_VALUE;
#endif
};

#if defined(Q_OS_WIN)
ReplacementLock::ReplacementLock(const QString &path) : path(path)
{
    handle = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
        GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    locked = handle != INVALID_HANDLE_VALUE;
}

ReplacementLock::~ReplacementLock()
{
    if (locked)
        CloseHandle(handle);
}
#else
namespace {
bool setImmutable(const QString &path, bool immutable)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}
} // namespace

ReplacementLock::ReplacementLock(const QString &path) : path(path)
{
    locked = setImmutable(path, true);
}

ReplacementLock::~ReplacementLock()
{
    if (locked)
        setImmutable(path, false);
}
#endif

namespace {
FixtureResponse slowly(const QByteArray &body, qint64 bytesPerSecond)
{
    FixtureResponse response;
    response.body = body;
    response.chunkSize = 16384;
    response.bytesPerSecond = bytesPerSecond;
    return response;
}
} // namespace

class tst_DownloadFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void init();
    void commitFails();
    void diskFull();
    void serviceDestroyedDuringDownload();
    void serviceDestroyedDuringVerification();
};

void tst_DownloadFaults::initTestCase_data()
{
    QTest::addColumn<int>("downloadAhead");
    QTest::newRow("one transfer at a time") << 0;
    QTest::newRow("8 requests ahead") << 8;
}

void tst_DownloadFaults::initTestCase()
{
    SKIP_WITHOUT_FIXTURE_TLS();
    QCoreApplication::setApplicationVersion(BuildConfig::applicationVersion());
}

void tst_DownloadFaults::init()
{
    QFETCH_GLOBAL(int, downloadAhead);
    setTestDownloadAhead(downloadAhead);
}

// The target is locked against replacement once its new file is made, so the backup is made and
// the commit (the rename over the target) is refused: the target stays, the backup stays, and it is
// a fresh copy rather than the stale backup that lay there before.
void tst_DownloadFaults::commitFails()
{
    UpdateFixture fixture;
    QVERIFY(fixture.ready);
    const QString path = QStringLiteral("data/locked.pak");
    const QString backup = path + QLatin1String(".launcher-backup");
    const QByteArray oldContent = patterned(80000, 1);
    const QByteArray newContent = patterned(90000, 2);
    QVERIFY(fixture.write(path, oldContent));
    QVERIFY(fixture.write(backup, "stale backup of an earlier run"));

    const QString probe = fixture.path(QStringLiteral("probe"));
    QVERIFY(fixture.write(QStringLiteral("probe"), "x"));
    if (!ReplacementLock(probe).isLocked())
        QSKIP("this file system or user cannot lock a file against replacement (chattr +i)");
    QVERIFY(QFile::remove(probe));

    const QString target = fixture.path(path);
    std::unique_ptr<ReplacementLock> lock;
    connect(fixture.service.get(), &UpdaterService::statusChanged, this,
        [&](const QString &status, const QString &detail) {
            if (status == QStringLiteral("BAIXANDO ATUALIZAÇÃO...") && detail == path && !lock)
                lock = std::make_unique<ReplacementLock>(target);
        });
    fixture.server.publishClient(QStringLiteral("1.0"), {{path, newContent}});

    QVERIFY(fixture.runCheck());
    QVERIFY(lock && lock->isLocked());
    QCOMPARE(fixture.failures,
        QStringList {QStringLiteral("Não foi possível substituir %1.").arg(path)});
    QCOMPARE(fixture.read(path), oldContent);
    QCOMPARE(fixture.read(backup), oldContent);
    QVERIFY(!QFileInfo::exists(fixture.path(QLatin1String(stateFileName))));
    QTRY_COMPARE(fixture.entries(), (QStringList {QStringLiteral("data"), path, backup}));
}

// A client directory on a tmpfs of 64 KiB and a file of 1 MiB: the write fails once, the
// temporary file goes, and nothing else is reported.
void tst_DownloadFaults::diskFull()
{
#if defined(Q_OS_WIN)
    QSKIP(
        "a small file system that fills up is made here as a Linux tmpfs mount; Windows has none");
#else
    if (::geteuid() != 0)
        QSKIP("mounting the small tmpfs that fills up needs root");
    QTemporaryDir mountPoint;
    QVERIFY(mountPoint.isValid());
    const QByteArray where = QFile::encodeName(mountPoint.path());
    if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP("cannot mount a tmpfs here");
    const auto unmount = qScopeGuard([&] { ::umount2(where.constData(), MNT_DETACH); });

    UpdateFixture fixture(mountPoint.path());
    QVERIFY(fixture.ready);
    const QString path = QStringLiteral("big.pak");
    fixture.server.publishClient(QStringLiteral("1.0"), {{path, patterned(1048576, 3)}});

    QVERIFY(fixture.runCheck());
    QCOMPARE(fixture.failures, QStringList {QStringLiteral("Falha ao gravar big.pak.")});
    QTest::qWait(300);
    QCOMPARE(fixture.ends, 1);
    QTRY_VERIFY(fixture.entries().isEmpty());
#endif
}

// Destroyed in the middle of a slow transfer: nothing is emitted afterwards, the target is
// untouched and the temporary file is discarded.
void tst_DownloadFaults::serviceDestroyedDuringDownload()
{
    UpdateFixture fixture;
    QVERIFY(fixture.ready);
    const QString version = QStringLiteral("1.0");
    const QString path = QStringLiteral("data/slow.pak");
    const QByteArray oldContent = patterned(4096, 4);
    const QByteArray content = patterned(2 * 1048576, 5);
    QVERIFY(fixture.write(path, oldContent));
    const ManifestFile file = fixture.server.addFile(version, path, content);
    fixture.server.setResponse(
        "GET", FixtureServer::clientPath(version) + path, slowly(content, 512 * 1024));
    fixture.server.publishRelease(version, {file});

    fixture.service->startCheck(true);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return fixture.statuses.contains(QStringLiteral("BAIXANDO ATUALIZAÇÃO... | ") + path)
                && fixture.percents.last() > 0;
        },
        UpdateFixture::checkTimeoutMs));
    QCOMPARE(fixture.ends, 0);
    const QStringList before = fixture.lines;

    fixture.service.reset();
    QTest::qWait(500);
    QCOMPARE(fixture.lines, before);
    QCOMPARE(fixture.read(path), oldContent);
    QTRY_COMPARE(fixture.entries(), (QStringList {QStringLiteral("data"), path}));
}

// Destroyed while the pool thread hashes a large client: nothing is emitted afterwards, the
// worker stops at its next chunk, and no download starts.
void tst_DownloadFaults::serviceDestroyedDuringVerification()
{
    UpdateFixture fixture;
    QVERIFY(fixture.ready);
    const QString version = QStringLiteral("1.0");
    QList<ManifestFile> files;
    const qint64 size = 256 * 1048576;
    for (int i = 0; i < 8; ++i) {
        // Sparse files: they read as zeros and take no disk space.
        const QString path = QStringLiteral("data/part%1.pak").arg(i);
        QVERIFY(fixture.write(path, QByteArray()));
        QVERIFY(QFile::resize(fixture.path(path), size));
        files.append(ManifestFile {path, size, QByteArray(64, '0')});
    }
    fixture.server.publishRelease(version, files);

    fixture.service->startCheck(true);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !fixture.statuses.isEmpty()
                && fixture.statuses.last().contains(QLatin1String("Arquivo 1 de 8"));
        },
        UpdateFixture::checkTimeoutMs));
    const QStringList before = fixture.lines;

    QElapsedTimer timer;
    timer.start();
    fixture.service.reset();
    QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QTest::qWait(300);
    QCOMPARE(fixture.lines, before);
    QVERIFY(fixture.downloads(version).isEmpty());
}

QTEST_GUILESS_MAIN(tst_DownloadFaults)
#include "tst_downloadfaults.moc"

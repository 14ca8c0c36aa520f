// The update state file ".zarvenor-launcher-state.json" in the client directory.

#include "testfiles.h"
#include "updaterservice.h"
#include "updaterservicetestaccess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#if defined(Q_OS_UNIX)
#include "fileaccesswatch.h"
#include "filesizelimit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using Access = UpdaterServiceTestAccess;

namespace {
// Both texts are compared exactly, so a reworded message in the service must be changed here too.
// The first is expected when the save fails with a missing directory, or with something other than
// a regular file under the state file's name; the second when the new content cannot be written
// out.
const QString cannotSave = QStringLiteral("Não foi possível salvar o estado da atualização.");
const QString cannotFinish = QStringLiteral("Não foi possível concluir o estado da atualização.");

// A valid state document padded with blanks to exactly `size` bytes.
QByteArray paddedState(qsizetype size)
{
    // This document is 43 bytes long, so size must be at least 43. For 4096 bytes, 4053 blanks go
    // in after the opening brace, where JSON allows white space, and the document stays valid.
    QByteArray text = R"({"clientVersion":"1.2.3","schemaVersion":1})";
    text.insert(1, QByteArray(size - text.size(), ' '));
    return text;
}
} // namespace

// Covers reading and writing the client version record through UpdaterServiceTestAccess. Each case
// works in its own temporary directory with a fresh service, so no case depends on another. Failed
// writes are judged by what remains on disk as well as by the returned flag and message.
class tst_UpdateState : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its table by the _data suffix and runs the slot once per row, so
    // the two names must change together.
    void readStoredClientVersion_data();
    void readStoredClientVersion();
    void stateFileIsADirectory();
    void writeUpdateState_data();
    void writeUpdateState();
    void writeTwiceSameContent();
    void writeIntoMissingDirectory();
    void writeOntoADirectory();
    void writeBeyondFileSizeLimit();
    void notARegularFile_data();
    void notARegularFile();
};

void tst_UpdateState::readStoredClientVersion_data()
{
    // A separate flag is needed because the rows for a missing file and for an empty file have the
    // same content value.
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("version");

    QTest::newRow("no state file") << false << QByteArray() << QString();
    QTest::newRow("written form") << true
                                  << QByteArray(R"({"clientVersion":"1.2.3","schemaVersion":1})")
                                  << QStringLiteral("1.2.3");
    QTest::newRow("members in another order, with blanks")
        << true
        << QByteArray("{\n  \"schemaVersion\": 1,\n  \"clientVersion\": \"2.0+build5\"\n}\n")
        << QStringLiteral("2.0+build5");
    QTest::newRow("further members") << true
                                     << QByteArray(R"({"clientVersion":"1.2.3","installedAt":)"
                                                   R"("yesterday","schemaVersion":1,"x":[1]})")
                                     << QStringLiteral("1.2.3");
    // JSON has a single number type, so 1.0 counts as version 1.
    QTest::newRow("schemaVersion 1.0")
        << true << QByteArray(R"({"clientVersion":"1.2","schemaVersion":1.0})")
        << QStringLiteral("1.2");
    QTest::newRow("4096 bytes") << true << paddedState(4096) << QStringLiteral("1.2.3");

    // One byte more than the row above and otherwise just as valid, so only the size can cause the
    // rejection. The two rows pin the limit at 4096 bytes inclusive.
    QTest::newRow("4097 bytes") << true << paddedState(4097) << QString();
    QTest::newRow("schemaVersion 2")
        << true << QByteArray(R"({"clientVersion":"1.2.3","schemaVersion":2})") << QString();
    QTest::newRow("schemaVersion a string")
        << true << QByteArray(R"({"clientVersion":"1.2.3","schemaVersion":"1"})") << QString();
    // Catches a check that first cuts the number down to an integer, which would turn 1.5 into an
    // accepted 1.
    QTest::newRow("schemaVersion 1.5")
        << true << QByteArray(R"({"clientVersion":"1.2.3","schemaVersion":1.5})") << QString();
    QTest::newRow("schemaVersion missing")
        << true << QByteArray(R"({"clientVersion":"1.2.3"})") << QString();
    QTest::newRow("clientVersion missing")
        << true << QByteArray(R"({"schemaVersion":1})") << QString();
    QTest::newRow("clientVersion a number")
        << true << QByteArray(R"({"clientVersion":123,"schemaVersion":1})") << QString();
    QTest::newRow("empty file") << true << QByteArray() << QString();
    QTest::newRow("not JSON") << true << QByteArray("clientVersion=1.2.3") << QString();
    // The text breaks off after a complete clientVersion, which must not be salvaged from a broken
    // document.
    QTest::newRow("truncated") << true << QByteArray(R"({"clientVersion":"1.2.3","schemaVer)")
                               << QString();
    QTest::newRow("top level an array")
        << true << QByteArray(R"([{"clientVersion":"1.2.3","schemaVersion":1}])") << QString();
}

void tst_UpdateState::readStoredClientVersion()
{
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, content);
    QFETCH(QString, version);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (fileExists)
        QVERIFY(writeFile(dir.filePath(QLatin1String(stateFileName)), content));

    UpdaterService service;
    Access::setClientDirectory(service, dir.path());
    // A null and an empty QString compare equal, so the rejected rows accept either as "no
    // version".
    QCOMPARE(Access::readStoredClientVersion(service), version);
}

void tst_UpdateState::stateFileIsADirectory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QLatin1String(stateFileName)));

    UpdaterService service;
    Access::setClientDirectory(service, dir.path());
    QCOMPARE(Access::readStoredClientVersion(service), QString());
}

void tst_UpdateState::writeUpdateState_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QByteArray>("previous"); // null: no state file yet
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("first record") << QStringLiteral("1.2.3") << QByteArray()
                                  << QByteArray(R"({"clientVersion":"1.2.3","schemaVersion":1})");
    // The extra member must be gone afterwards: the record is replaced whole, not merged with the
    // old one.
    QTest::newRow("replaces another version")
        << QStringLiteral("1.2.3-beta.1")
        << QByteArray(R"({"clientVersion":"1.2.2","schemaVersion":1,"extra":true})")
        << QByteArray(R"({"clientVersion":"1.2.3-beta.1","schemaVersion":1})");
    // 5000 bytes of x are both over the reading limit and not JSON, so saving must not depend on
    // the old content being readable.
    QTest::newRow("replaces an unreadable file")
        << QStringLiteral("2.0") << QByteArray(5000, 'x')
        << QByteArray(R"({"clientVersion":"2.0","schemaVersion":1})");
}

void tst_UpdateState::writeUpdateState()
{
    QFETCH(QString, version);
    QFETCH(QByteArray, previous);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QLatin1String(stateFileName));
    // Tests for null rather than empty, so a row could still ask for an existing file of zero
    // bytes.
    if (!previous.isNull())
        QVERIFY(writeFile(path, previous));

    UpdaterService service;
    Access::setClientDirectory(service, dir.path());
    Access::setManifestClientVersion(service, version);
    // Seeded with a marker to show that a successful save leaves the caller's error text alone.
    QString error = QStringLiteral("untouched");
    QVERIFY(Access::writeUpdateState(service, error));
    QCOMPARE(error, QStringLiteral("untouched"));
    QCOMPARE(readFile(path), expected);
    QCOMPARE(Access::readStoredClientVersion(service), version);
    // The state file's name starts with a dot, so Hidden is needed to list it. The exact list also
    // reveals any temporary file left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {QLatin1String(stateFileName)});
}

void tst_UpdateState::writeTwiceSameContent()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    UpdaterService service;
    Access::setClientDirectory(service, dir.path());
    Access::setManifestClientVersion(service, QStringLiteral("1.4.0"));

    QString error;
    QVERIFY(Access::writeUpdateState(service, error));
    const QByteArray first = readFile(dir.filePath(QLatin1String(stateFileName)));
    QVERIFY(Access::writeUpdateState(service, error));
    QCOMPARE(readFile(dir.filePath(QLatin1String(stateFileName))), first);
    // Comparing with the literal text keeps two equal but wrong writes from passing.
    QCOMPARE(first, QByteArray(R"({"clientVersion":"1.4.0","schemaVersion":1})"));
}

void tst_UpdateState::writeIntoMissingDirectory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    UpdaterService service;
    Access::setClientDirectory(service, dir.filePath(QStringLiteral("gone")));
    Access::setManifestClientVersion(service, QStringLiteral("1.4.0"));

    QString error;
    QVERIFY(!Access::writeUpdateState(service, error));
    QCOMPARE(error, cannotSave);
    // The failed save must not have created the client directory on its own.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("gone"))));
}

// A folder where the state file belongs cannot be replaced by the atomic save.
void tst_UpdateState::writeOntoADirectory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QLatin1String(stateFileName));
    QVERIFY(QDir(dir.path()).mkdir(QLatin1String(stateFileName)));
    // The file inside would give away a save that emptied or recreated the folder.
    QVERIFY(writeFile(path + QStringLiteral("/keep.txt"), "kept"));

    UpdaterService service;
    Access::setClientDirectory(service, dir.path());
    Access::setManifestClientVersion(service, QStringLiteral("1.4.0"));

    QString error;
    QVERIFY(!Access::writeUpdateState(service, error));
    QCOMPARE(error, cannotSave);
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(readFile(path + QStringLiteral("/keep.txt")), QByteArray("kept"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {QLatin1String(stateFileName)});
}

// The temporary file is created but cannot be filled (the process's file size limit, which
// binds root too): the save is cancelled and the previous record stays whole.
void tst_UpdateState::writeBeyondFileSizeLimit()
{
#if defined(Q_OS_UNIX)
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QLatin1String(stateFileName));
    const QByteArray previous = R"({"clientVersion":"1.3.9","schemaVersion":1})";
    QVERIFY(writeFile(path, previous));

    UpdaterService service;
    Access::setClientDirectory(service, dir.path());
    Access::setManifestClientVersion(service, QStringLiteral("1.4.0"));

    QString error;
    // Starts as true so that the check below passes only if the call really returned false.
    bool written = true;
    {
        // The inner block limits the object's life to the save. The results leave it in variables
        // and are checked afterwards, when files are read again.
        const ZeroFileSizeLimit limit;
        QVERIFY(limit.isActive());
        written = Access::writeUpdateState(service, error);
    }
    QVERIFY(!written);
    // This message, rather than cannotSave, shows that the failure came while filling the file and
    // not while opening it.
    QCOMPARE(error, cannotFinish);
    QCOMPARE(readFile(path), previous);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {QLatin1String(stateFileName)});
#else
    QSKIP("needs a per-process file size limit (RLIMIT_FSIZE)");
#endif
}

void tst_UpdateState::notARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("link to a record outside") << "link";
    QTest::newRow("dangling link") << "dangling";
}

// Only a regular file is the record: anything else under its name reads as no record, at once
// (a FIFO without a writer would block the reading thread for good), and is never replaced;
// nothing behind a link is read or written.
void tst_UpdateState::notARegularFile()
{
#if defined(Q_OS_UNIX)
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString path = dir.filePath(QLatin1String(stateFileName));
    const QString record = outside.filePath(QStringLiteral("record.json"));
    // A valid record with a version of its own: a reader that followed the link would return 1.3.9
    // instead of an empty string.
    const QByteArray outsideRecord = stateRecord(QStringLiteral("1.3.9"));
    QVERIFY(writeFile(record, outsideRecord));
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir(dir.path()).mkdir(QLatin1String(stateFileName)));
    else
        QVERIFY(QFile::link(
            kind == QLatin1String("link") ? record : outside.filePath(QStringLiteral("gone")),
            path));
    // lstat describes the entry itself; stat would follow the link, and would fail on the dangling
    // one.
    struct stat before;
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &before), 0);

    UpdaterService service;
    Access::setClientDirectory(service, dir.path());
    Access::setManifestClientVersion(service, QStringLiteral("1.4.0"));
    // Set up only after the outside record is written, so the test's own preparation is not
    // counted as an access.
    FileAccessWatch watch(outside.path());
    QVERIFY(watch.isValid());

    // Reading on another thread lets the test time a blocked open instead of hanging with it. The
    // lambda holds a reference to service, so the read must end before this function returns.
    QFuture<QString> read
        = QtConcurrent::run([&service] { return Access::readStoredClientVersion(service); });
    const bool promptly = QTest::qWaitFor([&read] { return read.isFinished(); }, 5000);
    if (!promptly) {
        // A reader stuck in opening the FIFO goes on once a writer comes and goes.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        read.waitForFinished();
    }
    // Checked only after the read has ended, because a failing QVERIFY returns and would destroy
    // service under the running thread.
    QVERIFY2(promptly, "reading the state file blocked");
    QCOMPARE(read.result(), QString());

    QString error;
    QVERIFY(!Access::writeUpdateState(service, error));
    QCOMPARE(error, cannotSave);
    struct stat after;
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &after), 0);
    // A replacement would normally show as another inode number. The mode, which includes the file
    // type, also catches a new entry that happens to reuse the number.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    // Without System, QDir leaves FIFOs and dangling links out of the list.
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList {QLatin1String(stateFileName)});
    // Must come before the next line, whose own read of the record would count as an access.
    QCOMPARE(watch.accesses(), QStringList());
    QCOMPARE(readFile(record), outsideRecord);
#else
    QSKIP("FIFOs and symbolic links are made here with POSIX calls");
#endif
}

// Runs on QCoreApplication, so no display is needed. The moc include below is required because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_UpdateState)
#include "tst_updatestate.moc"

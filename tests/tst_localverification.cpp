/*
 * Checks how local files are compared with a manifest, from the bottom up: the hashing function by
 * itself, the progress arithmetic and texts as plain functions, then the whole pass inside
 * UpdaterService. The service tests fill a temporary folder, hand the service that folder, a
 * version and the manifest entries through the test access class, and start the pass directly. The
 * comparison runs on a worker whose result can be read from its future at once, while its reports
 * and the completion wait for the test's event loop. Spies are therefore connected before the pass
 * starts and read after the loop has run.
 */
#include "envelopesigner.h"
#include "localverification.h"
#include "testfiles.h"
#include "updaterservice.h"
#include "updaterservicetestaccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <memory>

using ManifestFile = UpdaterService::ManifestFile;
using Access = UpdaterServiceTestAccess;

namespace {
// Headline expected in each status report of the pass, the opening one included; only the detail
// line under it changes.
const char verifyingStatus[] = "CONFERINDO SEU JOGO...";

// A file of `size` bytes that occupies no disk: reads as zeros.
bool makeSparseFile(const QString &path, qint64 size)
{
    // QFile::open() does not create folders, so the parent has to exist first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Growing the empty file with resize() sets its length without writing data, which is what
    // leaves it sparse.
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

// What the local file at an entry's path is made of, for the verification table.
enum class Local { InOrder, Missing, Folder, OneByteChanged, WrongSize };

// One manifest entry together with the state its local file is put in before the pass.
struct Case
{
    QString path;
    // What the manifest entry is built from. The bytes on disk equal it only for Local::InOrder.
    QByteArray content;
    Local local;
};
} // namespace

// Lets a list of cases be a column of a data table. The macro has to stand at global scope, after
// Case is complete and outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Case>)

class tst_LocalVerification : public QObject
{
    Q_OBJECT

private slots:
    void hashLocalFile_data();
    void hashLocalFile();
    void hashLocalFileFailures();
    void verification_data();
    void verification();
    void unlistedFilesUntouched();
    void progressArithmetic_data();
    void progressArithmetic();
    void progressTextNumbers_data();
    void progressTextNumbers();
    void progressThroughService();
    void progressIsThrottled();
    void serviceDestroyedDuringVerification();

private:
    // Runs verifyLocalFiles() on `service` and returns the task's result, the entries listed for
    // download. The completion step then runs as it would in a check.
    static QList<ManifestFile> runVerification(UpdaterService &service);
};

// Waiting on the future blocks this thread without running its event loop, so on return the worker
// is done but its reports and the completion are still undelivered; callers spin the loop
// afterwards to receive them. Without a watcher the result is an empty list, the same value as
// when nothing needs downloading, which is why callers also wait for the signal that ends the
// check.
QList<ManifestFile> tst_LocalVerification::runVerification(UpdaterService &service)
{
    // The pass is entered in the middle of a check, so the flag that marks a check as running is
    // set by hand before it.
    Access::checkRunning(service) = true;
    Access::verifyLocalFiles(service);
    // The watcher is reached as a child object of the service. The search goes by the meta-object
    // of the watcher base class, which is the same for every result type, so the cast relies on
    // this watcher being the one found.
    auto *watcher = service.findChild<QFutureWatcher<QList<ManifestFile>> *>();
    if (!watcher)
        return {};
    QFuture<QList<ManifestFile>> future = watcher->future();
    future.waitForFinished();
    return future.result();
}

// Each row gives a content and the running totals the callback should receive, one per chunk of
// 1048576 bytes read.
void tst_LocalVerification::hashLocalFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<qint64>>("reportedCounts");

    // No bytes are read, so no report is expected, yet the digest is still that of zero bytes and
    // not the empty value that means failure.
    QTest::newRow("empty file") << QByteArray() << QList<qint64> {};
    QTest::newRow("abc") << QByteArray("abc") << QList<qint64> {3};
    QTest::newRow("a million a") << QByteArray(1000000, 'a') << QList<qint64> {1000000};
    // A file that ends on a chunk boundary gives a single report: the read that finds the end must
    // not add a second one with the same total.
    QTest::newRow("exactly one chunk") << patterned(1048576) << QList<qint64> {1048576};
    QTest::newRow("one chunk and a byte") << patterned(1048577) << QList<qint64> {1048576, 1048577};
    // 3670016 bytes are read as three full chunks and one of 524288, so the last total equals the
    // file's size.
    QTest::newRow("three chunks and a half")
        << patterned(3 * 1048576 + 524288)
        << QList<qint64> {1048576, 2 * 1048576, 3 * 1048576, 3 * 1048576 + 524288};
}

void tst_LocalVerification::hashLocalFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<qint64>, reportedCounts);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("file.bin"));
    QVERIFY(writeFile(path, content));

    QList<qint64> counts;
    // The leading :: is needed because the test slot of the same name hides the free function
    // inside this class. Returning true from the callback lets the hashing go on.
    const QByteArray digest = ::hashLocalFile(path, [&counts](qint64 hashed) {
        counts.append(hashed);
        return true;
    });
    QCOMPARE(digest, sha256Hex(content));
    QCOMPARE(counts, reportedCounts);
}

// Whatever goes wrong, a missing file, a folder, a failing read or a callback that says stop, the
// outcome is the same empty digest.
void tst_LocalVerification::hashLocalFileFailures()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto proceed = [](qint64) { return true; };

    QVERIFY(::hashLocalFile(dir.filePath(QStringLiteral("missing.bin")), proceed).isEmpty());

    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QVERIFY(::hashLocalFile(dir.filePath(QStringLiteral("folder")), proceed).isEmpty());

#if defined(Q_OS_LINUX)
    // Opens, but every read fails (EIO at offset 0).
    if (QFile(QStringLiteral("/proc/self/mem")).open(QIODevice::ReadOnly))
        QVERIFY(::hashLocalFile(QStringLiteral("/proc/self/mem"), proceed).isEmpty());
#endif

    // Three chunks long, so that ignoring the callback's false would show up as three calls
    // instead of one.
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    QVERIFY(writeFile(path, patterned(3 * 1048576)));
    int calls = 0;
    const QByteArray stopped = ::hashLocalFile(path, [&calls](qint64) {
        ++calls;
        return false;
    });
    QVERIFY(stopped.isEmpty());
    QCOMPARE(calls, 1);
}

// Each row describes the local files and the paths expected in the download list, in order. The
// large content is 2097169 bytes, so hashing it takes three reads, the last of 17 bytes.
void tst_LocalVerification::verification_data()
{
    QTest::addColumn<QList<Case>>("cases");
    QTest::addColumn<QStringList>("listed");

    const QByteArray small("client data");
    const QByteArray large = patterned(2 * 1048576 + 17);

    QTest::newRow("all in order") << QList<Case> {{QStringLiteral("cliente.exe"), small,
                                                      Local::InOrder},
        {QStringLiteral("data/big.pak"), large, Local::InOrder}}
                                  << QStringList {};
    // The entry of size 0 is expected in the list as well: a missing file must not pass for an
    // empty one.
    QTest::newRow("empty directory lists everything")
        << QList<Case> {{QStringLiteral("cliente.exe"), small, Local::Missing},
               {QStringLiteral("data/big.pak"), large, Local::Missing},
               {QStringLiteral("mods/empty.txt"), QByteArray(), Local::Missing}}
        << QStringList {QStringLiteral("cliente.exe"), QStringLiteral("data/big.pak"),
               QStringLiteral("mods/empty.txt")};
    QTest::newRow("folder where a file is expected")
        << QList<Case> {{QStringLiteral("data"), small, Local::Folder}}
        << QStringList {QStringLiteral("data")};
    // The changed byte sits at offset 2097169 / 2 = 1048584, in the second chunk, so hashing the
    // first chunk alone would not notice it.
    QTest::newRow("right size, one byte changed")
        << QList<Case> {{QStringLiteral("a.bin"), small, Local::InOrder},
               {QStringLiteral("data/big.pak"), large, Local::OneByteChanged}}
        << QStringList {QStringLiteral("data/big.pak")};
    QTest::newRow("wrong size") << QList<Case> {{QStringLiteral("a.bin"), small, Local::WrongSize},
        {QStringLiteral("b.bin"), small, Local::InOrder}}
                                << QStringList {QStringLiteral("a.bin")};
    QTest::newRow("empty file in order")
        << QList<Case> {{QStringLiteral("empty.txt"), QByteArray(), Local::InOrder}}
        << QStringList {};
    QTest::newRow("empty file where content is expected")
        << QList<Case> {{QStringLiteral("a.txt"), small, Local::WrongSize}}
        << QStringList {QStringLiteral("a.txt")};
    // The expected order is that of the manifest, z before a, with the intact m.bin left out;
    // sorting by name would fail this row.
    QTest::newRow("listed in manifest order")
        << QList<Case> {{QStringLiteral("z.bin"), small, Local::Missing},
               {QStringLiteral("m.bin"), small, Local::InOrder},
               {QStringLiteral("a.bin"), small, Local::OneByteChanged}}
        << QStringList {QStringLiteral("z.bin"), QStringLiteral("a.bin")};
    QTest::newRow("deep path written with slashes")
        << QList<Case> {{QStringLiteral("data/maps/north/map01.dat"), large, Local::InOrder}}
        << QStringList {};
}

// Builds the folder and the manifest from the row, runs the pass, then checks two things: the list
// the worker returned and the signal that the completion step sends once the event loop runs.
void tst_LocalVerification::verification()
{
    QFETCH(QList<Case>, cases);
    QFETCH(QStringList, listed);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<ManifestFile> manifest;
    for (const Case &c : std::as_const(cases)) {
        const QString path = dir.filePath(c.path);
        switch (c.local) {
        case Local::InOrder:
            QVERIFY(writeFile(path, c.content));
            break;
        // Nothing is written, but the entry still goes into the manifest below.
        case Local::Missing:
            break;
        case Local::Folder:
            QVERIFY(QDir().mkpath(path));
            break;
        case Local::OneByteChanged: {
            QByteArray changed = c.content;
            // Flipping the lowest bit keeps the size, so only the digest can reveal the change.
            // For the 11 bytes of "client data" the middle index is 5, and the t there becomes a
            // u.
            changed[changed.size() / 2] = char(changed.at(changed.size() / 2) ^ 0x01);
            QVERIFY(writeFile(path, changed));
            break;
        }
        case Local::WrongSize:
            // An empty file is the wrong size for an entry with content; an entry that is itself
            // empty gets one byte instead.
            QVERIFY(writeFile(path, c.content.isEmpty() ? QByteArray("x") : QByteArray()));
            break;
        }
        // The entry describes the intended content, whatever was put on disk above.
        manifest.append(manifestFile(c.path, c.content));
    }

    UpdaterService service;
    Access::setClientDirectory(service, dir.path());
    Access::setManifestClientVersion(service, QStringLiteral("1.4.0"));
    Access::manifestFiles(service) = manifest;
    // Both outcomes are watched from before the start, since the row decides which one is due.
    QSignalSpy completed(&service, &UpdaterService::updateCompleted);
    QSignalSpy failed(&service, &UpdaterService::failed);

    const QList<ManifestFile> result = runVerification(service);
    QStringList resultPaths;
    for (const ManifestFile &file : result)
        resultPaths.append(file.path);
    QCOMPARE(resultPaths, listed);
    // Matching paths are not enough: each listed entry must still carry the size and digest it had
    // in the manifest.
    for (const ManifestFile &file : result) {
        const auto original = std::find_if(manifest.cbegin(), manifest.cend(),
            [&](const ManifestFile &m) { return m.path == file.path; });
        QVERIFY(original != manifest.cend());
        QCOMPARE(file.size, original->size);
        QCOMPARE(file.sha256, original->sha256);
    }

    // The check goes on: completion when nothing is listed, otherwise the download phase (which
    // has no download address here and fails on its first file).
    QTRY_COMPARE(completed.count() + failed.count(), 1);
    // The sum above rules out both signals arriving; here the row says which one it had to be. The
    // version set on the service comes back as the first argument of the completion.
    if (listed.isEmpty()) {
        QCOMPARE(completed.count(), 1);
        QCOMPARE(completed.at(0).at(0).toString(), QStringLiteral("1.4.0"));
        QCOMPARE(completed.at(0).at(1).toInt(), 0);
    } else {
        QCOMPARE(failed.count(), 1);
    }
}

// A file the manifest does not mention has to survive the pass with its content unchanged, and
// without even being read where the file system records access times.
void tst_LocalVerification::unlistedFilesUntouched()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray listedContent("listed");
    QVERIFY(writeFile(dir.filePath(QStringLiteral("listed.bin")), listedContent));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("saves/player.sav")), "keep me"));
    // Taken after the file is written and before the service exists, so a later time would come
    // from the pass.
    const QDateTime before = QFileInfo(dir.filePath(QStringLiteral("saves/player.sav")))
                                 .fileTime(QFileDevice::FileAccessTime);

    UpdaterService service;
    Access::setClientDirectory(service, dir.path());
    Access::setManifestClientVersion(service, QStringLiteral("1.0"));
    Access::manifestFiles(service) = {manifestFile(QStringLiteral("listed.bin"), listedContent)};
    QSignalSpy completed(&service, &UpdaterService::updateCompleted);

    QVERIFY(runVerification(service).isEmpty());
    QTRY_COMPARE(completed.count(), 1);
    QFile unlisted(dir.filePath(QStringLiteral("saves/player.sav")));
    QVERIFY(unlisted.exists());
    // Compared before the file is opened below, because reading it here could itself move the
    // access time.
    QCOMPARE(QFileInfo(unlisted).fileTime(QFileDevice::FileAccessTime), before);
    QVERIFY(unlisted.open(QIODevice::ReadOnly));
    QCOMPARE(unlisted.readAll(), QByteArray("keep me"));
}

// The rows follow a pass over three files. Percentages are cut, not rounded, and the text counts
// files from 1 although the index starts at 0.
void tst_LocalVerification::progressArithmetic_data()
{
    QTest::addColumn<qint64>("index");
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("doneWeight");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("text");

    // Three entries of 1048576, 0 and 3145728 bytes: total weight 4 MiB + 1.
    QTest::newRow("first report") << qint64(0) << QStringLiteral("data/a.bin") << qint64(0) << 0
                                  << QStringLiteral(
                                         "Arquivo 1 de 3: a.bin | 0,0 / 4,0 MB conferidos");
    // 1048576 of 4194305 is 24.99999 %, which is cut to 24.
    QTest::newRow("first file done: 24, not 25")
        << qint64(0) << QStringLiteral("data/a.bin") << qint64(1048576) << 24
        << QStringLiteral("Arquivo 1 de 3: a.bin | 1,0 / 4,0 MB conferidos");
    // An empty file weighs 1, so finishing it moves the total from 1048576 to 1048577, just enough
    // to reach 25 %. The text still shows 1,0 MB.
    QTest::newRow("empty file done")
        << qint64(1) << QStringLiteral("empty.txt") << qint64(1048577) << 25
        << QStringLiteral("Arquivo 2 de 3: empty.txt | 1,0 / 4,0 MB conferidos");
    // 1048577 plus half of 3145728 is 2621441, or 62.5 % of the total, cut to 62.
    QTest::newRow("half of the last file")
        << qint64(2) << QStringLiteral("c.bin") << qint64(1048577 + 1572864) << 62
        << QStringLiteral("Arquivo 3 de 3: c.bin | 2,5 / 4,0 MB conferidos");
    QTest::newRow("last report") << qint64(2) << QStringLiteral("c.bin") << qint64(4194305) << 100
                                 << QStringLiteral(
                                        "Arquivo 3 de 3: c.bin | 4,0 / 4,0 MB conferidos");
}

void tst_LocalVerification::progressTextNumbers_data()
{
    QTest::addColumn<qint64>("index");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("doneWeight");
    QTest::addColumn<qint64>("totalWeight");
    QTest::addColumn<QString>("text");

    QTest::newRow("decimal comma")
        << qint64(0) << qint64(2) << qint64(13107200) << qint64(26214400)
        << QStringLiteral("Arquivo 1 de 2: x.pak | 12,5 / 25,0 MB conferidos");
    // 1242560512 bytes are 2048 short of 1185 MB, so the expected 1.185,0 needs rounding to the
    // nearest tenth; cutting would give 1.184,9. The total, 2 to the power of 32, does not fit in
    // 32 bits.
    QTest::newRow("thousands of files and megabytes")
        << qint64(1833) << qint64(4210) << qint64(1242560512) << qint64(4294967296)
        << QStringLiteral("Arquivo 1.834 de 4.210: x.pak | 1.185,0 / 4.096,0 MB conferidos");
    QTest::newRow("a million files")
        << qint64(999999) << qint64(1000000) << qint64(0) << qint64(1)
        << QStringLiteral("Arquivo 1.000.000 de 1.000.000: x.pak | 0,0 / 0,0 MB conferidos");
}

// Every number as a Brazilian Portuguese reader writes it.
void tst_LocalVerification::progressTextNumbers()
{
    QFETCH(qint64, index);
    QFETCH(qint64, count);
    QFETCH(qint64, doneWeight);
    QFETCH(qint64, totalWeight);
    QFETCH(QString, text);
    // The path is passed with its folder, while the rows expect only the file name in the text.
    QCOMPARE(verificationProgressText(
                 index, count, QStringLiteral("data/x.pak"), doneWeight, totalWeight),
        text);
}

void tst_LocalVerification::progressArithmetic()
{
    QFETCH(qint64, index);
    QFETCH(QString, path);
    QFETCH(qint64, doneWeight);
    QFETCH(int, percent);
    QFETCH(QString, text);

    // A file weighs its size but at least 1: 1048576 + 1 + 3145728 = 4194305.
    const qint64 total = verificationFileWeight(1048576) + verificationFileWeight(0)
        + verificationFileWeight(3145728);
    QCOMPARE(total, qint64(4194305));
    QCOMPARE(verificationPercent(doneWeight, total), percent);
    QCOMPARE(verificationProgressText(index, 3, path, doneWeight, total), text);
}

// The first report of the first file and the last report of the last file are always sent, in
// order, on the service's thread, before the completion.
void tst_LocalVerification::progressThroughService()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The same three sizes as in the arithmetic table, so the texts expected below can be checked
    // against its rows.
    const QList<QByteArray> contents {patterned(1048576), QByteArray(), patterned(3145728)};
    const QStringList paths {
        QStringLiteral("data/a.bin"), QStringLiteral("empty.txt"), QStringLiteral("c.bin")};
    QList<ManifestFile> manifest;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(writeFile(dir.filePath(paths.at(i)), contents.at(i)));
        manifest.append(manifestFile(paths.at(i), contents.at(i)));
    }

    UpdaterService service;
    Access::setClientDirectory(service, dir.path());
    Access::setManifestClientVersion(service, QStringLiteral("2.0"));
    Access::manifestFiles(service) = manifest;
    QSignalSpy status(&service, &UpdaterService::statusChanged);
    QSignalSpy progress(&service, &UpdaterService::progressChanged);
    QSignalSpy completed(&service, &UpdaterService::updateCompleted);

    // Started by hand instead of through runVerification(), so that the signals sent during the
    // call itself can be counted before anything else arrives.
    Access::checkRunning(service) = true;
    Access::verifyLocalFiles(service);
    // Just the opening line so far: the worker's reports need the event loop, which has not run
    // yet.
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toString(), QString::fromUtf8(verifyingStatus));
    QCOMPARE(status.at(0).at(1).toString(),
        QStringLiteral("Verificando os arquivos no computador. Arquivos grandes podem levar "
                       "mais tempo."));
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress.at(0).at(0).toInt(), 0);

    QVERIFY(completed.wait());
    QCOMPARE(completed.at(0).at(1).toInt(), 0);
    // The opening line, the first report and the last one are guaranteed; how many come between
    // them depends on the time the hashing takes.
    QVERIFY(status.count() >= 3);
    QCOMPARE(status.at(1).at(1).toString(),
        QStringLiteral("Arquivo 1 de 3: a.bin | 0,0 / 4,0 MB conferidos"));
    QCOMPARE(status.last().at(1).toString(),
        QStringLiteral("Arquivo 3 de 3: c.bin | 4,0 / 4,0 MB conferidos"));
    for (const QList<QVariant> &report : std::as_const(status))
        QCOMPARE(report.at(0).toString(), QString::fromUtf8(verifyingStatus));

    // Each report is a status line followed by its percent; completion adds a final 100.
    QCOMPARE(progress.count(), status.count() + 1);
    QCOMPARE(progress.at(1).at(0).toInt(), 0);
    // The last report's own percent is the one before the last. With three status lines the values
    // are 0, 0, 100, 100.
    QCOMPARE(progress.at(progress.count() - 2).at(0).toInt(), 100);
    QCOMPARE(progress.last().at(0).toInt(), 100);
    // Starting at 1 compares each value with the one before it; repeats are allowed, steps back
    // are not.
    for (int i = 1; i < progress.count(); ++i)
        QVERIFY(progress.at(i).at(0).toInt() >= progress.at(i - 1).at(0).toInt());
}

// Reports other than the first and the last leave at least 250 ms apart.
void tst_LocalVerification::progressIsThrottled()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<ManifestFile> manifest;
    // Tiny files make the pass short, so one report per file would give about 400 and go far
    // beyond the limit checked below.
    for (int i = 0; i < 400; ++i) {
        const QString path = QStringLiteral("data/file%1.txt").arg(i);
        const QByteArray content = QByteArray::number(i);
        QVERIFY(writeFile(dir.filePath(path), content));
        manifest.append(manifestFile(path, content));
    }

    UpdaterService service;
    Access::setClientDirectory(service, dir.path());
    Access::setManifestClientVersion(service, QStringLiteral("2.0"));
    Access::manifestFiles(service) = manifest;
    QSignalSpy status(&service, &UpdaterService::statusChanged);
    QSignalSpy completed(&service, &UpdaterService::updateCompleted);

    QElapsedTimer timer;
    timer.start();
    QVERIFY(runVerification(service).isEmpty());
    const qint64 elapsedMs = timer.elapsed();
    // wait() catches just a signal sent from now on. None has been missed, because
    // runVerification() runs no event loop.
    QVERIFY(completed.wait());
    // The opening line is sent outside the throttle, so it is not counted.
    const qint64 reports = status.count() - 1;
    // The first and last reports are exempt from the interval, and each full 250 ms allows one
    // more: a pass of 600 ms may send at most 2 + 2 = 4.
    QVERIFY2(reports >= 2 && reports <= 2 + elapsedMs / 250,
        qPrintable(QStringLiteral("%1 reports in %2 ms").arg(reports).arg(elapsedMs)));
}

void tst_LocalVerification::serviceDestroyedDuringVerification()
{
    // 64 files of 64 MiB that occupy no disk: hashing them all takes seconds.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const qint64 size = 64 * 1048576;
    QList<ManifestFile> manifest;
    for (int i = 0; i < 64; ++i) {
        const QString path = QStringLiteral("data/part%1.pak").arg(i);
        QVERIFY(makeSparseFile(dir.filePath(path), size));
        // The sizes agree with the files on disk, so the contents have to be hashed to judge them.
        // The digest is filler of the right length, 64 characters; the service is gone before the
        // result could matter.
        manifest.append(ManifestFile {path, size, QByteArray(64, 'a')});
    }

    auto service = std::make_unique<UpdaterService>();
    Access::setClientDirectory(*service, dir.path());
    Access::setManifestClientVersion(*service, QStringLiteral("3.0"));
    Access::manifestFiles(*service) = manifest;
    QSignalSpy status(service.get(), &UpdaterService::statusChanged);
    QSignalSpy progress(service.get(), &UpdaterService::progressChanged);
    QSignalSpy completed(service.get(), &UpdaterService::updateCompleted);
    QSignalSpy failed(service.get(), &UpdaterService::failed);

    Access::checkRunning(*service) = true;
    Access::verifyLocalFiles(*service);
    // The opening line was already sent during the call above, so this wait ends with a report
    // from the worker, which proves that hashing is under way.
    QVERIFY(status.wait());
    QVERIFY(status.last().at(1).toString().startsWith(QStringLiteral("Arquivo ")));

    QElapsedTimer timer;
    timer.start();
    service.reset();
    // Counted after the destructor has returned, so that whatever it might send is not mistaken
    // for a late report. The spies outlive the service and keep their records.
    const qsizetype statusCount = status.count();
    const qsizetype progressCount = progress.count();

    // The worker stops at its next chunk; progress already posted is dropped on delivery.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
    // The clock covers the destructor as well as the wait for the pool, so a destructor that sat
    // through the hashing of 4 GiB would fail here too.
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    // Runs the event loop so that a report still queued would be delivered and counted.
    QTest::qWait(300);
    QCOMPARE(status.count(), statusCount);
    QCOMPARE(progress.count(), progressCount);
    QCOMPARE(completed.count(), 0);
    QCOMPARE(failed.count(), 0);
}

// No widgets are involved, but queued reports need an application object with an event loop, which
// this macro provides without a GUI.
QTEST_GUILESS_MAIN(tst_LocalVerification)
#include "tst_localverification.moc"

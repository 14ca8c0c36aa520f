// The client folder service on Linux descriptors: entries reached, read, made, replaced and
// removed relative to folder handles, no link followed and no FIFO, socket or device opened.
//
// With ZARVENOR_TEST_REFUSE set (e.g. "openat2,flink" or "tmpfile", see syscallrefusal.h) the
// same cases run against the service's fallbacks for older kernels and file systems.

#include "clientfolder.h"
#include "support/fileaccesswatch.h"
#include "support/nonregularentries.h"
#include "support/syscallrefusal.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using ClientFolder::EntryType;
using ClientFolder::Folder;
using ClientFolder::Status;

// Exercises ClientFolder on a throwaway client folder that has links to a second folder beside it.
// Each test builds a Tree, which makes the entries and opens the root as a Folder; paths are then
// given relative to that handle, and new files pass from createFile through write to install or
// discard. Results are checked as a Status and on disk, by comparing snapshots taken before and
// after. FileAccessWatch objects, set up once the tree is ready, also show which entries were
// touched on the way. The metatypes let EntryType and Status be table columns.
Q_DECLARE_METATYPE(ClientFolder::EntryType)
Q_DECLARE_METATYPE(ClientFolder::Status)

namespace {
// The bytes must outlive the system call they are passed to. Callers take constData() within the
// same expression, and the temporary lives until that expression ends.
QByteArray systemName(const QString &path)
{
    return QFile::encodeName(path);
}

// A client folder "client" and beside it "outside", which its links lead to:
//   client/file (12 bytes), client/folder/inner.txt, client/fifo, client/socket,
//   client/device (a character device, made only by root), client/link-to-file,
//   client/link-to-folder, client/dangling, client/folder/link (to outside)
//   outside/victim.txt
struct Tree
{
    // A constructor cannot report through QVERIFY, so it leaves its result in "ready", which each
    // test checks before it does anything else. The steps stop at the first failure.
    Tree()
    {
        const QString outsideFolder = dir.filePath(QStringLiteral("outside"));
        ready = dir.isValid() && writeFile(path(QStringLiteral("file")), "twelve bytes")
            && writeFile(path(QStringLiteral("folder/inner.txt")), "inner")
            && writeFile(outsideFolder + QStringLiteral("/victim.txt"), "victim")
            && makeNonRegularEntry(QStringLiteral("fifo"), path(QStringLiteral("fifo")))
            && makeNonRegularEntry(QStringLiteral("socket"), path(QStringLiteral("socket")))
            && QFile::link(
                outsideFolder + QStringLiteral("/victim.txt"), path(QStringLiteral("link-to-file")))
            && QFile::link(outsideFolder, path(QStringLiteral("link-to-folder")))
            && QFile::link(
                outsideFolder + QStringLiteral("/missing.txt"), path(QStringLiteral("dangling")))
            && QFile::link(outsideFolder, path(QStringLiteral("folder/link")));
        // Making a device node needs root, so a failure here does not clear "ready". Tests with a
        // "device" row look at hasDevice and skip that row alone.
        hasDevice = ready && ::geteuid() == 0
            && makeNonRegularEntry(QStringLiteral("device"), path(QStringLiteral("device")));
        // Comes last because the root folder exists only once the entries above have been written.
        ready = ready && Folder::open(root().toStdWString(), folder) == Status::Done;
    }

    QString root() const { return dir.filePath(QStringLiteral("client")); }
    QString path(const QString &relative) const { return root() + u'/' + relative; }
    QString outside() const { return dir.filePath(QStringLiteral("outside")); }

    // Declared before "folder" on purpose: members are destroyed in reverse order, so the handle
    // is closed before the temporary directory is deleted.
    QTemporaryDir dir;
    Folder folder;
    bool ready = false;
    bool hasDevice = false;
};

QByteArray readAll(ClientFolder::InputFile &file)
{
    QByteArray whole;
    // With 5 bytes at a time, "twelve bytes" arrives as 5, 5 and 2, which shows that the file
    // keeps its position between reads.
    QByteArray chunk(5, '\0'); // smaller than most contents: several reads
    // Ends on 0 as well as on a negative result, so a read error shows up as content that is too
    // short in the caller's comparison.
    for (long long count; (count = file.read(chunk.data(), std::size_t(chunk.size()))) > 0;)
        whole += chunk.left(qsizetype(count));
    return whole;
}

// Every entry below `root` with its content and mode (links with their target).
QMap<QString, QString> snapshot(const QString &root)
{
    QMap<QString, QString> entries;
    for (const QString &entry : treeOf(root)) {
        // treeOf gives paths relative to the root, and these serve as the map's keys; the full
        // path is needed just for looking at the entry.
        const QString full = root + u'/' + entry;
        const QFileInfo info(full);
        // lstat describes a link itself and not its target, so replacing a file by a link to an
        // equal file still changes the snapshot.
        struct stat status;
        ::lstat(systemName(full).constData(), &status);
        // The value is the full mode in octal, a blank and the content in hex: a file of mode 0644
        // holding "inner" gives "100644 696e6e6572". The file type is part of the mode, so a
        // changed type shows too. Content is read for regular files alone, since reading the FIFO
        // would block.
        entries.insert(entry,
            QString::number(status.st_mode, 8) + u' '
                + (info.isSymLink()               ? info.symLinkTarget()
                        : S_ISREG(status.st_mode) ? QString::fromLatin1(readFile(full).toHex())
                                                  : QString()));
    }
    return entries;
}

mode_t modeOf(const QString &path)
{
    struct stat status;
    // On failure the result is mode_t(-1), which cannot equal a real mode, because those are
    // masked to 07777.
    return ::lstat(systemName(path).constData(), &status) == 0 ? status.st_mode & 07777
                                                               : mode_t(-1);
}
} // namespace

class tst_ClientFolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void entryType_data();
    void entryType();
    void openFile_data();
    void openFile();
    void readSmallFile_data();
    void readSmallFile();
    void openRoot();
    void makeFolders_data();
    void makeFolders();
    void install_data();
    void install();
    void discardLeavesNothing();
    void copyFile_data();
    void copyFile();
    void removeFile_data();
    void removeFile();
    void heldFolderMovedAndReplacedByLink();
};

// Runs once before the other tests. A seccomp filter cannot be taken off again, so it holds for
// the whole process and each mode needs a run of its own. Without the variable no filter is
// installed. Skipping here skips the whole test class, so a run that could not install the filter
// does not pass as a test of the fallbacks.
void tst_ClientFolder::initTestCase()
{
    const QByteArray refused = qgetenv("ZARVENOR_TEST_REFUSE");
    if (!refused.isEmpty() && !refuseSystemFeatures(refused))
        QSKIP("cannot install the seccomp filter that stands for an older system");
}

void tst_ClientFolder::entryType_data()
{
    QTest::addColumn<QString>("folder"); // opened below the root first ("" for the root)
    QTest::addColumn<QString>("name");
    QTest::addColumn<EntryType>("type");

    QTest::newRow("regular file") << ""
                                  << "file" << EntryType::RegularFile;
    QTest::newRow("folder") << ""
                            << "folder" << EntryType::Folder;
    QTest::newRow("file in a folder") << "folder"
                                      << "inner.txt" << EntryType::RegularFile;
    QTest::newRow("link to a file") << ""
                                    << "link-to-file" << EntryType::Link;
    QTest::newRow("link to a folder") << ""
                                      << "link-to-folder" << EntryType::Link;
    QTest::newRow("link in a folder") << "folder"
                                      << "link" << EntryType::Link;
    // The link is reported as such whether or not its target exists, so a dangling one is not
    // mistaken for Missing.
    QTest::newRow("dangling link") << ""
                                   << "dangling" << EntryType::Link;
    QTest::newRow("FIFO") << ""
                          << "fifo" << EntryType::Other;
    QTest::newRow("socket") << ""
                            << "socket" << EntryType::Other;
    QTest::newRow("device") << ""
                            << "device" << EntryType::Other;
    QTest::newRow("missing") << ""
                             << "missing" << EntryType::Missing;
    // entryType takes a single name in the opened folder. A text with a separator gives Unknown
    // even though that file exists, as does ".." in the next row; neither may be reported as
    // Missing.
    QTest::newRow("a path is no name") << ""
                                       << "folder/inner.txt" << EntryType::Unknown;
    QTest::newRow("dot-dot") << ""
                             << ".." << EntryType::Unknown;
}

void tst_ClientFolder::entryType()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(EntryType, type);
    Tree tree;
    QVERIFY(tree.ready);
    if (name == QLatin1String("device") && !tree.hasDevice)
        QSKIP("only root can make a device node");
    Folder opened;
    // An empty path opens the root again as a second handle, so rows for the root and for a
    // subfolder run through the same code.
    QCOMPARE(tree.folder.openFolder(folder.toStdWString(), opened), Status::Done);
    QCOMPARE(opened.entryType(name.toStdWString()), type);
}

void tst_ClientFolder::openFile_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<Status>("status");
    QTest::addColumn<QByteArray>("content"); // when Done

    QTest::newRow("file at the top") << "file" << Status::Done << QByteArray("twelve bytes");
    QTest::newRow("file in a folder") << "folder/inner.txt" << Status::Done << QByteArray("inner");
    QTest::newRow("empty file") << "folder/empty" << Status::Done << QByteArray("");
    // Entries that are neither regular files nor links share WrongType. A link gets Escapes
    // instead, whatever it leads to.
    QTest::newRow("folder") << "folder" << Status::WrongType << QByteArray();
    QTest::newRow("FIFO without a writer") << "fifo" << Status::WrongType << QByteArray();
    QTest::newRow("socket") << "socket" << Status::WrongType << QByteArray();
    QTest::newRow("device") << "device" << Status::WrongType << QByteArray();
    QTest::newRow("missing file") << "folder/new.txt" << Status::Missing << QByteArray();
    QTest::newRow("missing folders")
        << "folder/new/deeper/x.bin" << Status::Missing << QByteArray();
    // An existing file used as a folder is told apart from a path that is not there: NotFolder
    // here, Missing in the rows above.
    QTest::newRow("below a file") << "file/x" << Status::NotFolder << QByteArray();
    QTest::newRow("link to a file") << "link-to-file" << Status::Escapes << QByteArray();
    // Escapes and not Missing, because the link is refused for being a link, without a look at
    // whether its target exists.
    QTest::newRow("dangling link") << "dangling" << Status::Escapes << QByteArray();
    QTest::newRow("file below a folder link")
        << "link-to-folder/victim.txt" << Status::Escapes << QByteArray();
    QTest::newRow("link in the middle")
        << "folder/link/victim.txt" << Status::Escapes << QByteArray();
    QTest::newRow("dot-dot out of the folder")
        << "../outside/victim.txt" << Status::Escapes << QByteArray();
    // This path would resolve to client/file, inside the root. It is refused all the same: ".." is
    // not accepted as a component, wherever it would lead.
    QTest::newRow("dot-dot after a name") << "folder/../file" << Status::Escapes << QByteArray();
    QTest::newRow("absolute path") << "/etc/hostname" << Status::Escapes << QByteArray();
    // The doubled separator makes an empty component, which is refused too and not skipped as the
    // system would do.
    QTest::newRow("doubled separator") << "folder//inner.txt" << Status::Escapes << QByteArray();
}

// Through Folder::openFile, and through a FileReader after an entry of another folder and
// after one of its own folder, so that the folder it keeps open answers as well. Nothing
// outside is opened, nor the FIFO, socket or device.
void tst_ClientFolder::openFile()
{
    QFETCH(QString, relative);
    QFETCH(Status, status);
    QFETCH(QByteArray, content);
    Tree tree;
    QVERIFY(tree.ready);
    if (relative == QLatin1String("device") && !tree.hasDevice)
        QSKIP("only root can make a device node");
    // Written before the watches begin, so that the test's own access is not among those they
    // record.
    QVERIFY(writeFile(tree.path(QStringLiteral("folder/empty")), QByteArray()));
    FileAccessWatch outsideWatch(tree.outside());
    FileAccessWatch clientWatch(tree.root());
    QVERIFY(outsideWatch.isValid() && clientWatch.isValid());

    ClientFolder::InputFile file;
    // Folder::openFile starts from the root handle and keeps no subfolder between calls, in
    // contrast to the reader used below.
    QCOMPARE(tree.folder.openFile(relative.toStdWString(), file), status);
    QCOMPARE(file.isOpen(), status == Status::Done);
    if (status == Status::Done) {
        QCOMPARE(file.size(), content.size());
        QCOMPARE(readAll(file), content);
    }

    // The reader is used for several opens in a row, so that the folder it kept from one entry is
    // in place when the next is asked for.
    ClientFolder::FileReader reader(tree.folder);
    // Keeps the trailing '/', so "folder/inner.txt" gives "folder/" and the second preparing path
    // becomes "folder/other". For a path without '/' that path is simply "other".
    const std::wstring folder = relative.contains(u'/')
        ? relative.left(relative.lastIndexOf(u'/') + 1).toStdWString()
        : std::wstring();
    for (const std::wstring &before : {std::wstring(L"folder/inner.txt"), folder + L"other"}) {
        // Prepares the reader; the result does not matter. The first path opens a real file into
        // "file", so the checks below also show that a refused open closes what was held before.
        // The second leads into the entry's own folder and finds nothing.
        reader.open(before, file);
        QCOMPARE(reader.open(relative.toStdWString(), file), status);
        QCOMPARE(file.isOpen(), status == Status::Done);
        if (status == Status::Done)
            QCOMPARE(readAll(file), content);
    }
    file.close();

    // No access at all is expected here, not even a plain open: rows whose path runs through a
    // link have to be refused before the target is touched.
    QCOMPARE(outsideWatch.accesses(), QStringList());
    for (const QString &access : clientWatch.accesses()) {
        // Each record is an action, a blank and the entry's name, so the leading blank makes the
        // whole name match. Any recorded action on these entries fails the test, not just "open".
        QVERIFY2(!access.endsWith(QLatin1String(" fifo"))
                && !access.endsWith(QLatin1String(" socket"))
                && !access.endsWith(QLatin1String(" device")),
            qPrintable(access));
    }
}

void tst_ClientFolder::readSmallFile_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<Status>("status");

    QTest::newRow("within the limit") << "file" << 4096 << Status::Done;
    // The limit is inclusive: 12 bytes pass a limit of 12, while a limit of 11 gives TooLarge in
    // the next row.
    QTest::newRow("exactly the limit") << "file" << 12 << Status::Done;
    QTest::newRow("one byte over") << "file" << 11 << Status::TooLarge;
    QTest::newRow("FIFO") << "fifo" << 4096 << Status::WrongType;
    QTest::newRow("link") << "link-to-file" << 4096 << Status::Escapes;
    QTest::newRow("missing") << "missing" << 4096 << Status::Missing;
}

void tst_ClientFolder::readSmallFile()
{
    QFETCH(QString, relative);
    QFETCH(int, maxSize);
    QFETCH(Status, status);
    Tree tree;
    QVERIFY(tree.ready);
    // A leftover text would show that a failed call had not cleared the string: each row without
    // Done expects it to be empty.
    std::string content = "untouched";
    QCOMPARE(tree.folder.readFile(relative.toStdWString(), std::size_t(maxSize), content), status);
    // The rows that end in Done all read "file", so one fixed content is enough here.
    QCOMPARE(QByteArray::fromStdString(content),
        status == Status::Done ? QByteArray("twelve bytes") : QByteArray());
}

// Players move game folders and reach them through links: the root itself may be one, and only
// what lies below it is judged.
void tst_ClientFolder::openRoot()
{
    Tree tree;
    QVERIFY(tree.ready);
    Folder folder;
    // The second form ends in '/', which must name the same root as the first.
    for (const QString &given : {tree.path(QStringLiteral("link-to-folder")),
             tree.path(QStringLiteral("link-to-folder/"))}) {
        QCOMPARE(Folder::open(given.toStdWString(), folder), Status::Done);
        std::string content;
        QCOMPARE(folder.readFile(L"victim.txt", 4096, content), Status::Done);
        QCOMPARE(content, std::string("victim"));
    }
    // "folder" is still open from the loop above. The failed open has to close it, as the check
    // below shows; otherwise a caller that missed the status would go on working in the earlier
    // folder.
    QCOMPARE(
        Folder::open(tree.path(QStringLiteral("file")).toStdWString(), folder), Status::NotFolder);
    QVERIFY(!folder.isOpen());
    QCOMPARE(
        Folder::open(tree.path(QStringLiteral("missing")).toStdWString(), folder), Status::Missing);
}

void tst_ClientFolder::makeFolders_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<Status>("status");
    QTest::addColumn<QStringList>("made"); // folders new in the tree afterwards

    QTest::newRow("existing folder") << "folder" << Status::Done << QStringList();
    // An empty path asks for no new folder and gives a handle to the root itself.
    QTest::newRow("the root itself") << "" << Status::Done << QStringList();
    QTest::newRow("new folders") << "new/deeper/deepest" << Status::Done
                                 << QStringList {"new", "new/deeper", "new/deeper/deepest"};
    QTest::newRow("new folder in an existing one")
        << "folder/new" << Status::Done << QStringList {"folder/new"};
    QTest::newRow("a file on the way") << "file/new" << Status::NotFolder << QStringList();
    // The last component must be a folder too. An existing file there is left in place and
    // reported, not replaced.
    QTest::newRow("a file at the end") << "file" << Status::NotFolder << QStringList();
    // Nothing may be created behind the link. The status tells it apart from a file or a FIFO on
    // the way, which give NotFolder.
    QTest::newRow("a link to a folder on the way")
        << "link-to-folder/new" << Status::Escapes << QStringList();
    QTest::newRow("a link in the middle") << "folder/link/new" << Status::Escapes << QStringList();
    QTest::newRow("a dangling link") << "dangling/new" << Status::Escapes << QStringList();
    QTest::newRow("a FIFO on the way") << "fifo/new" << Status::NotFolder << QStringList();
}

void tst_ClientFolder::makeFolders()
{
    QFETCH(QString, relative);
    QFETCH(Status, status);
    QFETCH(QStringList, made);
    Tree tree;
    QVERIFY(tree.ready);
    // Taken before the call, so that a failing row also shows that no folder was left behind from
    // a partly walked path.
    const QStringList before = treeOf(tree.root());
    const QMap<QString, QString> outsideBefore = snapshot(tree.outside());

    Folder folder;
    QCOMPARE(tree.folder.makeFolders(relative.toStdWString(), folder), status);
    QCOMPARE(folder.isOpen(), status == Status::Done);
    QStringList expected = before + made;
    // treeOf is compared as an ordered list, so the new folders have to be sorted in among the old
    // entries.
    expected.sort();
    QCOMPARE(treeOf(tree.root()), expected);
    QCOMPARE(snapshot(tree.outside()), outsideBefore);
    if (status == Status::Done) {
        // The folder opened is the one at that path.
        ClientFolder::OutputFile file;
        // A status and an open handle do not prove which folder was opened. A file made through
        // the handle and then found under the expected path does. It is installed without a write
        // and so is empty.
        QCOMPARE(folder.createFile(L"probe", file), Status::Done);
        QCOMPARE(file.install(), Status::Done);
        QVERIFY(QFileInfo(tree.path(relative.isEmpty() ? QStringLiteral("probe")
                                                       : relative + QStringLiteral("/probe")))
                    .isFile());
    }
}

void tst_ClientFolder::install_data()
{
    QTest::addColumn<QString>("existing"); // what is at the name first
    QTest::addColumn<Status>("status");
    // With -1 the file gets 0666 less the umask. The "a folder" row ends in Failed, and its mode
    // is not compared.
    QTest::addColumn<int>("mode"); // of the installed file; -1: the default of a new file

    QTest::newRow("nothing there") << "" << Status::Done << -1;
    QTest::newRow("a regular file") << "file 0640" << Status::Done << 0640;
    // Replacing changes the name's entry in the folder and does not write to the old file, so its
    // missing write permission is no obstacle. The new file must still end up with 0444.
    QTest::newRow("a read-only file") << "file 0444" << Status::Done << 0444;
    QTest::newRow("an executable") << "file 0755" << Status::Done << 0755;
    // The permissions of the old entry are taken over from a regular file alone. The FIFO is made
    // with 0600, but the file that replaces it gets the default mode.
    QTest::newRow("a FIFO") << "fifo" << Status::Done << -1;
    QTest::newRow("a link, which is replaced") << "link" << Status::Done << -1;
    // A folder is not replaced. The install fails, and what the folder holds stays.
    QTest::newRow("a folder") << "folder" << Status::Failed << 0;
}

// A new file installed under "target" in "folder": its content arrives whole, whatever was
// under the name is replaced without being opened or followed, and no temporary file stays.
void tst_ClientFolder::install()
{
    QFETCH(QString, existing);
    QFETCH(Status, status);
    QFETCH(int, mode);
    Tree tree;
    QVERIFY(tree.ready);
    const QString target = tree.path(QStringLiteral("folder/target"));
    if (existing.startsWith(QLatin1String("file"))) {
        QVERIFY(writeFile(target, "old content"));
        // The digits after "file " are read as octal: "0640" becomes 0640, which is 416 in
        // decimal. chmod sets the mode exactly, without the umask.
        QVERIFY(::chmod(systemName(target).constData(), existing.mid(5).toUInt(nullptr, 8)) == 0);
    } else if (existing == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(systemName(target).constData(), 0600), 0);
    } else if (existing == QLatin1String("link")) {
        QVERIFY(QFile::link(tree.outside() + QStringLiteral("/victim.txt"), target));
    } else if (existing == QLatin1String("folder")) {
        // A file inside makes the folder non-empty, so that its content can be checked after the
        // failed install.
        QVERIFY(writeFile(target + QStringLiteral("/inside.txt"), "kept"));
    }
    // Taken after the old entry has been put in place, so "before" already holds folder/target in
    // each row but "nothing there".
    const QStringList before = treeOf(tree.root());
    const QMap<QString, QString> outsideBefore = snapshot(tree.outside());
    FileAccessWatch outsideWatch(tree.outside());
    QVERIFY(outsideWatch.isValid());

    Folder folder;
    QCOMPARE(tree.folder.openFolder(L"folder", folder), Status::Done);
    ClientFolder::OutputFile file;
    // The name is fixed here, but the entry under it stays as it is until install.
    QCOMPARE(folder.createFile(L"target", file), Status::Done);
    const QByteArray content = patterned(300000, 3);
    QVERIFY(file.write(content.constData(), std::size_t(content.size())));
    QCOMPARE(file.install(), status);
    // The file is closed whether or not the install succeeded, so a failed one cannot be tried
    // again with the same object.
    QVERIFY(!file.isOpen());

    QStringList expected = before;
    if (existing.isEmpty())
        expected.append(QStringLiteral("folder/target"));
    expected.sort();
    // Compares every name in the client folder, which would reveal a leftover temporary file after
    // a failed install as well as after a successful one.
    QCOMPARE(treeOf(tree.root()), expected);
    if (status == Status::Done) {
        QVERIFY(QFileInfo(target).isFile() && !QFileInfo(target).isSymLink());
        QCOMPARE(readFile(target), content);
        // The umask can be read just by setting it, so it is set to 0 and put back at once. With a
        // umask of 022 a new file is expected to have 0666 & ~022 = 0644.
        const mode_t umask = ::umask(0);
        ::umask(umask);
        QCOMPARE(int(modeOf(target)), mode >= 0 ? mode : int(0666 & ~umask));
    } else {
        QCOMPARE(readFile(target + QStringLiteral("/inside.txt")), QByteArray("kept"));
    }
    // In the "link" row the old entry leads to outside/victim.txt. Replacing the link must neither
    // open nor change that file.
    QCOMPARE(outsideWatch.accesses(), QStringList());
    QCOMPARE(snapshot(tree.outside()), outsideBefore);
}

// A new file dropped or discarded before its install leaves the folder as it was, the old
// file under the name included.
void tst_ClientFolder::discardLeavesNothing()
{
    Tree tree;
    QVERIFY(tree.ready);
    const QMap<QString, QString> before = snapshot(tree.root());
    {
        // The inner block ends before the snapshot is compared, so that the destructor of
        // "dropped" has run by then. That file is neither installed nor discarded explicitly, and
        // its destruction has to clean up.
        ClientFolder::OutputFile dropped;
        // Uses the name of an existing file, which has to keep its content and mode, since nothing
        // was installed over it.
        QCOMPARE(tree.folder.createFile(L"file", dropped), Status::Done);
        QVERIFY(dropped.write("new", 3));
        ClientFolder::OutputFile discarded;
        QCOMPARE(tree.folder.createFile(L"new", discarded), Status::Done);
        discarded.discard();
        QVERIFY(!discarded.isOpen());
        // After a discard there is nothing left to install, and the call reports Failed instead of
        // creating "new".
        QCOMPARE(discarded.install(), Status::Failed);
    }
    QCOMPARE(snapshot(tree.root()), before);
}

void tst_ClientFolder::copyFile_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<Status>("status");

    QTest::newRow("regular file") << "file"
                                  << "copy" << Status::Done;
    // The source has mode 0444, and the copy must have it too, so the content has to be written
    // without the mode getting in the way.
    QTest::newRow("read-only file") << "read-only"
                                    << "copy" << Status::Done;
    QTest::newRow("link") << "link-to-file"
                          << "copy" << Status::Escapes;
    QTest::newRow("dangling link") << "dangling"
                                   << "copy" << Status::Escapes;
    QTest::newRow("FIFO") << "fifo"
                          << "copy" << Status::WrongType;
    QTest::newRow("socket") << "socket"
                            << "copy" << Status::WrongType;
    QTest::newRow("device") << "device"
                            << "copy" << Status::WrongType;
    QTest::newRow("folder") << "folder"
                            << "copy" << Status::WrongType;
    QTest::newRow("missing") << "missing"
                             << "copy" << Status::Missing;
    // Unlike install, a copy does not replace what is under its target name, be it a file, a link
    // or a folder.
    QTest::newRow("onto a file") << "file"
                                 << "read-only" << Status::Failed;
    // The target of this link does not exist, so a copy that followed it would create
    // outside/missing.txt. The link itself already occupies the name.
    QTest::newRow("onto a dangling link") << "file"
                                          << "dangling" << Status::Failed;
    QTest::newRow("onto a folder") << "file"
                                   << "folder" << Status::Failed;
}

// A copy is exact with the source's permissions; a source that is no regular file is never
// opened; nothing is written through a link; a failed copy leaves nothing new.
void tst_ClientFolder::copyFile()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(Status, status);
    Tree tree;
    QVERIFY(tree.ready);
    if (from == QLatin1String("device") && !tree.hasDevice)
        QSKIP("only root can make a device node");
    // Larger than the other entries, so that the copy is also tried on content of many blocks.
    const QByteArray content = patterned(200000, 5);
    QVERIFY(writeFile(tree.path(QStringLiteral("read-only")), content));
    QVERIFY(::chmod(systemName(tree.path(QStringLiteral("read-only"))).constData(), 0444) == 0);
    const QMap<QString, QString> before = snapshot(tree.root());
    const QMap<QString, QString> outsideBefore = snapshot(tree.outside());
    FileAccessWatch clientWatch(tree.root());
    QVERIFY(clientWatch.isValid());

    QCOMPARE(tree.folder.copyFile(from.toStdWString(), to.toStdWString()), status);
    // Read before the snapshot below, which itself lists folders and opens files in the tree and
    // would add its own accesses.
    const QStringList accesses = clientWatch.accesses();
    QMap<QString, QString> expected = before;
    // A snapshot entry holds mode and content, so the copy's entry must equal that of its source.
    // In the other rows the tree has to be exactly as before.
    if (status == Status::Done)
        expected.insert(to, before.value(from));
    QCOMPARE(snapshot(tree.root()), expected);
    QCOMPARE(snapshot(tree.outside()), outsideBefore);
    // The type has to be found out without opening the source: opening a FIFO could block, and
    // opening a device can have effects of its own.
    if (status == Status::WrongType)
        QVERIFY2(
            !accesses.contains(QLatin1String("open ") + from), qPrintable(accesses.join(u',')));
}

void tst_ClientFolder::removeFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Status>("status");

    QTest::newRow("regular file") << "file" << Status::Done;
    // On POSIX systems, removing a name needs write permission on the folder, not on the file, so
    // mode 0444 does not stand in the way.
    QTest::newRow("read-only file") << "read-only" << Status::Done;
    // The link is what goes away; the outside snapshot shows that the file it led to is still
    // there.
    QTest::newRow("link, not what it leads to") << "link-to-file" << Status::Done;
    QTest::newRow("FIFO") << "fifo" << Status::Done;
    QTest::newRow("folder") << "folder" << Status::WrongType;
    QTest::newRow("missing") << "missing" << Status::Missing;
    // Just a single name in this folder is accepted. The file exists, but its path is refused and
    // the file stays.
    QTest::newRow("a path is no name") << "folder/inner.txt" << Status::Escapes;
}

void tst_ClientFolder::removeFile()
{
    QFETCH(QString, name);
    QFETCH(Status, status);
    Tree tree;
    QVERIFY(tree.ready);
    QVERIFY(writeFile(tree.path(QStringLiteral("read-only")), "x"));
    QVERIFY(::chmod(systemName(tree.path(QStringLiteral("read-only"))).constData(), 0444) == 0);
    // Taken after the read-only file has been added. In rows ending in Done exactly one name is
    // removed from it, so any other change in the tree fails the test.
    QMap<QString, QString> expected = snapshot(tree.root());
    const QMap<QString, QString> outsideBefore = snapshot(tree.outside());

    QCOMPARE(tree.folder.removeFile(name.toStdWString()), status);
    if (status == Status::Done)
        expected.remove(name);
    QCOMPARE(snapshot(tree.root()), expected);
    QCOMPARE(snapshot(tree.outside()), outsideBefore);
}

// A folder moved away and replaced by a link to the outside after it was opened: its handle
// still names the folder examined, so the reader, a new file, its install, a copy and a
// removal all stay in it, and nothing outside is opened or written.
void tst_ClientFolder::heldFolderMovedAndReplacedByLink()
{
    Tree tree;
    QVERIFY(tree.ready);
    // A decoy of the same name: if the swapped path were walked again, the open would succeed but
    // give "outside inner" instead of "inner".
    QVERIFY(writeFile(tree.outside() + QStringLiteral("/inner.txt"), "outside inner"));
    ClientFolder::FileReader reader(tree.folder);
    ClientFolder::InputFile input;
    // Makes the reader open "folder" and keep it, before the swap.
    QCOMPARE(reader.open(L"folder/inner.txt", input), Status::Done);
    Folder folder;
    QCOMPARE(tree.folder.openFolder(L"folder", folder), Status::Done);
    ClientFolder::OutputFile file;
    // The new file is begun and written before the swap and installed after it, so the install has
    // to work through the handle and not through a remembered path.
    QCOMPARE(folder.createFile(L"inner.txt", file), Status::Done);
    QVERIFY(file.write("new inner", 9));

    // The handles held by the reader, "folder" and "file" follow the folder to its new name, while
    // the old path now leads outside.
    QVERIFY(QDir(tree.root()).rename(QStringLiteral("folder"), QStringLiteral("moved")));
    QVERIFY(QFile::link(tree.outside(), tree.path(QStringLiteral("folder"))));
    const QMap<QString, QString> outsideBefore = snapshot(tree.outside());
    FileAccessWatch outsideWatch(tree.outside());
    QVERIFY(outsideWatch.isValid());

    // The same text as before, yet it must reach moved/inner.txt, because the reader still holds
    // that folder.
    QCOMPARE(reader.open(L"folder/inner.txt", input), Status::Done);
    QCOMPARE(readAll(input), QByteArray("inner"));
    input.close();
    // Copy, install and removal follow one another like an update with a backup: the old content
    // is set aside, the new file takes the name, and the copy goes.
    QCOMPARE(folder.copyFile(L"inner.txt", L"inner.txt.launcher-backup"), Status::Done);
    QCOMPARE(file.install(), Status::Done);
    QCOMPARE(folder.removeFile(L"inner.txt.launcher-backup"), Status::Done);
    // The root handle holds no "folder" of its own, so it looks the name up anew and meets the
    // link. The same path that the reader could still open is refused here.
    QCOMPARE(tree.folder.openFile(L"folder/inner.txt", input), Status::Escapes);
    Folder again;
    QCOMPARE(tree.folder.makeFolders(L"folder/sub", again), Status::Escapes);

    QCOMPARE(outsideWatch.accesses(), QStringList());
    QCOMPARE(snapshot(tree.outside()), outsideBefore);
    QCOMPARE(readFile(tree.path(QStringLiteral("moved/inner.txt"))), QByteArray("new inner"));
    // The backup is gone and no temporary file is left. "link" is the one that Tree put into the
    // folder from the start.
    QCOMPARE(treeOf(tree.path(QStringLiteral("moved"))),
        (QStringList {QStringLiteral("inner.txt"), QStringLiteral("link")}));
}

// Needs no display, as the tests run on a QCoreApplication.
QTEST_GUILESS_MAIN(tst_ClientFolder)
#include "tst_clientfolder.moc"

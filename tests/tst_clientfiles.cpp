// The client directory as the file system sees it, links not followed (POSIX; the Windows
// implementation runs the same kinds of cases under Wine, tests/wine/tst_clientfiles_win.cpp).

#include "clientfiles.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using ClientFiles::EntryType;

// Checks how ClientFiles classifies, reads and opens entries when links, a FIFO, devices and
// missing paths are among them. Functions ending in _data fill a table, and their namesake runs
// once per row on a fresh temporary tree from makeTree, comparing the answer with the row. The
// free functions take a full path, while a LinkCheck is bound to a root and takes paths relative
// to it. Some cases ask one LinkCheck several times, or swap a folder for a link between two
// questions, because it keeps what it learned of folders on the way. EntryType is declared as a
// metatype so that it can be a column of these tables.
Q_DECLARE_METATYPE(ClientFiles::EntryType)

namespace {
// Builds, below `root`: "file" (12 bytes), "folder/inner.txt", "fifo", "link-to-file",
// "link-to-folder", "dangling", and "outside/" as the folder the links lead to.
bool makeTree(const QString &root)
{
    const QDir dir(root);
    // The chain stops at the first step that fails, so a false result can leave a partial tree;
    // callers wrap the call in QVERIFY and go no further. No folder is made beforehand, so
    // writeFile has to create "folder" and "outside" itself. The target of "dangling" is
    // deliberately not created.
    return writeFile(dir.filePath(QStringLiteral("file")), "twelve bytes")
        && writeFile(dir.filePath(QStringLiteral("folder/inner.txt")), "inner")
        && writeFile(dir.filePath(QStringLiteral("outside/victim.txt")), "victim")
        && ::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600) == 0
        && QFile::link(dir.filePath(QStringLiteral("outside/victim.txt")),
            dir.filePath(QStringLiteral("link-to-file")))
        && QFile::link(
            dir.filePath(QStringLiteral("outside")), dir.filePath(QStringLiteral("link-to-folder")))
        && QFile::link(dir.filePath(QStringLiteral("outside/missing.txt")),
            dir.filePath(QStringLiteral("dangling")));
}
} // namespace

class tst_ClientFiles : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the functions by name: entryType_data runs first, then entryType once for each
    // row it added. Renaming one without the other leaves the test without its rows.
    void entryType_data();
    void entryType();
    void readRegularFile_data();
    void readRegularFile();
    void isLinkFree_data();
    void isLinkFree();
    void rootReachedThroughLink();
    void realFoldersAreRemembered();
    void openRegularFile_data();
    void openRegularFile();
    void openedFolderReplacedByLink();
};

void tst_ClientFiles::entryType_data()
{
    QTest::addColumn<QString>("path"); // below the tree, or absolute when it begins with '/'
    QTest::addColumn<EntryType>("type");

    QTest::newRow("regular file") << "file" << EntryType::RegularFile;
    QTest::newRow("folder") << "folder" << EntryType::Folder;
    QTest::newRow("link to a file") << "link-to-file" << EntryType::Link;
    QTest::newRow("link to a folder") << "link-to-folder" << EntryType::Link;
    QTest::newRow("dangling link") << "dangling" << EntryType::Link;
    QTest::newRow("FIFO") << "fifo" << EntryType::Other;
    // The tree holds no device, since making one needs root, so this row borrows one that the
    // system already has, through an absolute path.
    QTest::newRow("device") << "/dev/null" << EntryType::Other;
    QTest::newRow("missing") << "missing" << EntryType::Missing;
    QTest::newRow("below a missing folder") << "missing/x" << EntryType::Missing;
    // The system reports this path differently from a missing name (ENOTDIR rather than ENOENT),
    // yet both have to come out as Missing.
    QTest::newRow("below a file") << "file/x" << EntryType::Missing;
    // Just the last component is judged here: a link on the way is followed, so victim.txt is
    // reported as the regular file it is. LinkCheck answers the same path differently.
    QTest::newRow("below a link to a folder")
        << "link-to-folder/victim.txt" << EntryType::RegularFile;
}

void tst_ClientFiles::entryType()
{
    QFETCH(QString, path);
    QFETCH(EntryType, type);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(makeTree(dir.path()));
    // An absolute path is used as it stands; anything else is placed below the temporary tree.
    const QString full = path.startsWith(u'/') ? path : dir.filePath(path);
    QCOMPARE(ClientFiles::entryType(full.toStdWString()), type);
}

void tst_ClientFiles::readRegularFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("maxSize");
    // Null and empty differ here: QByteArray() stands for a refusal, while QByteArray("") is a
    // successful read of an empty file.
    QTest::addColumn<QByteArray>("content"); // null: refused

    QTest::newRow("regular file") << "file" << 4096 << QByteArray("twelve bytes");
    // The limit is inclusive. The file has 12 bytes, so a limit of 12 reads it whole, and 11 in
    // the next row refuses it rather than returning the first 11 bytes.
    QTest::newRow("exactly the largest size") << "file" << 12 << QByteArray("twelve bytes");
    QTest::newRow("one byte over") << "file" << 11 << QByteArray();
    QTest::newRow("empty file") << "empty" << 4096 << QByteArray("");
    QTest::newRow("link to a file") << "link-to-file" << 4096 << QByteArray();
    QTest::newRow("file below a link to a folder")
        << "link-to-folder/victim.txt" << 4096 << QByteArray("victim");
    QTest::newRow("dangling link") << "dangling" << 4096 << QByteArray();
    QTest::newRow("folder") << "folder" << 4096 << QByteArray();
    // A plain blocking open of a FIFO for reading waits until a writer appears. None does here, so
    // the call has to refuse the entry without waiting, or the test would hang.
    QTest::newRow("FIFO without a writer") << "fifo" << 4096 << QByteArray();
    // This device delivers zero bytes without end and has no meaningful size, so it must be
    // refused for its type and not read up to the limit.
    QTest::newRow("endless device") << "/dev/zero" << 4096 << QByteArray();
    QTest::newRow("missing") << "missing" << 4096 << QByteArray();
}

void tst_ClientFiles::readRegularFile()
{
    QFETCH(QString, path);
    QFETCH(int, maxSize);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(makeTree(dir.path()));
    // makeTree has no empty file, so the one the "empty file" row asks for is added here.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("empty")), QByteArray()));
    const QString full = path.startsWith(u'/') ? path : dir.filePath(path);

    // The string starts with a text that no row expects, so the comparison below also shows that a
    // refused read clears the caller's string instead of leaving old content in it.
    std::string read = "untouched";
    const bool done = ClientFiles::readRegularFile(full.toStdWString(), std::size_t(maxSize), read);
    QCOMPARE(done, !content.isNull());
    QCOMPARE(QByteArray::fromStdString(read), content.isNull() ? QByteArray("") : content);
}

void tst_ClientFiles::isLinkFree_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("linkFree");
    // False as soon as a link stands anywhere on the path below the root, the last component
    // included.
    QTest::addColumn<EntryType>("target"); // the entry's type, given when linkFree

    QTest::newRow("file at the top") << "file" << true << EntryType::RegularFile;
    QTest::newRow("file in a folder") << "folder/inner.txt" << true << EntryType::RegularFile;
    QTest::newRow("folder") << "folder" << true << EntryType::Folder;
    // A missing entry counts as link-free, with type Missing: nothing at that path leads
    // elsewhere. The next row asks the same when several folders on the way are missing too.
    QTest::newRow("missing file") << "folder/new.txt" << true << EntryType::Missing;
    QTest::newRow("missing folders") << "folder/new/deeper/x.bin" << true << EntryType::Missing;
    QTest::newRow("below a file") << "file/x" << true << EntryType::Missing;
    // Being link-free says nothing about the type. A FIFO passes this check, so a caller that
    // wants a regular file must look at the reported type as well.
    QTest::newRow("FIFO") << "fifo" << true << EntryType::Other;
    QTest::newRow("link to a file") << "link-to-file" << false << EntryType::Link;
    QTest::newRow("dangling link") << "dangling" << false << EntryType::Link;
    QTest::newRow("link to a folder") << "link-to-folder" << false << EntryType::Link;
    QTest::newRow("file below a folder link")
        << "link-to-folder/victim.txt" << false << EntryType::Link;
    // The link decides before the missing file does: the answer is false, although nothing exists
    // at the end of the path.
    QTest::newRow("missing file below a folder link")
        << "link-to-folder/new/x.bin" << false << EntryType::Link;
    QTest::newRow("link in the middle") << "folder/link/victim.txt" << false << EntryType::Link;
    QTest::newRow("link at the end of a folder") << "folder/link" << false << EntryType::Link;
}

void tst_ClientFiles::isLinkFree()
{
    QFETCH(QString, relative);
    QFETCH(bool, linkFree);
    QFETCH(EntryType, target);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(makeTree(dir.path()));
    // A link inside a real folder, for the two "folder/link" rows. The walk finds "folder" to be
    // real and must still notice the link one level down.
    QVERIFY(QFile::link(
        dir.filePath(QStringLiteral("outside")), dir.filePath(QStringLiteral("folder/link"))));

    ClientFiles::LinkCheck check(dir.path().toStdWString());
    // Starts as Unknown, which no row expects, so a call that left the type unset would fail the
    // comparison. For paths that are not link-free the type is not compared.
    EntryType type = EntryType::Unknown;
    QCOMPARE(check.isLinkFree(relative.toStdWString(), &type), linkFree);
    if (linkFree)
        QCOMPARE(type, target);
    // Asked again, now with the folders on the way remembered.
    type = EntryType::Unknown;
    QCOMPARE(check.isLinkFree(relative.toStdWString(), &type), linkFree);
    if (linkFree)
        QCOMPARE(type, target);
}

// Players move game folders and reach them through links: only what lies below the root is
// judged, and a root given with its final '/' is the same root.
void tst_ClientFiles::rootReachedThroughLink()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(makeTree(dir.path()));
    const QString root = dir.filePath(QStringLiteral("link-to-folder"));
    for (const QString &given : {root, root + u'/'}) {
        ClientFiles::LinkCheck check(given.toStdWString());
        // Without a type pointer just the yes or no is asked for. The root itself is a link to
        // "outside", and that must not count against the entries below it.
        QVERIFY(check.isLinkFree(L"victim.txt"));
        QVERIFY(check.isLinkFree(L"new/x.bin"));
    }
}

// A folder found real stays trusted for the object's life; a new object looks again.
void tst_ClientFiles::realFoldersAreRemembered()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(makeTree(dir.path()));
    ClientFiles::LinkCheck check(dir.path().toStdWString());
    // This first question makes the object remember "folder" as a real folder, which the rest of
    // the test depends on.
    QVERIFY(check.isLinkFree(L"folder/inner.txt"));

    // The folder has to be gone before the link is made, because QFile::link does not replace an
    // existing name.
    QVERIFY(QDir(dir.filePath(QStringLiteral("folder"))).removeRecursively());
    QVERIFY(QFile::link(
        dir.filePath(QStringLiteral("outside")), dir.filePath(QStringLiteral("folder"))));
    // Still true although "folder" is now a link, since the object does not examine a remembered
    // folder again. The new object on the next line has no such memory and finds the link. A
    // LinkCheck kept for long can therefore give outdated answers.
    QVERIFY(check.isLinkFree(L"folder/victim.txt"));
    QVERIFY(!ClientFiles::LinkCheck(dir.path().toStdWString()).isLinkFree(L"folder/victim.txt"));
}

void tst_ClientFiles::openRegularFile_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QByteArray>("content"); // null: refused

    QTest::newRow("file at the top") << "file" << QByteArray("twelve bytes");
    QTest::newRow("file in a folder") << "folder/inner.txt" << QByteArray("inner");
    // The file is created by the test function; its content is empty but not null, so the open has
    // to succeed with size 0.
    QTest::newRow("empty file") << "folder/empty" << QByteArray("");
    QTest::newRow("folder") << "folder" << QByteArray();
    QTest::newRow("missing file") << "folder/new.txt" << QByteArray();
    QTest::newRow("missing folders") << "folder/new/deeper/x.bin" << QByteArray();
    QTest::newRow("below a file") << "file/x" << QByteArray();
    QTest::newRow("FIFO without a writer") << "fifo" << QByteArray();
    QTest::newRow("link to a file") << "link-to-file" << QByteArray();
    QTest::newRow("dangling link") << "dangling" << QByteArray();
    // ClientFiles::readRegularFile accepts this same path, since it judges the last component
    // alone. Opening through a LinkCheck refuses a link at any level below the root.
    QTest::newRow("file below a folder link") << "link-to-folder/victim.txt" << QByteArray();
    QTest::newRow("link in the middle") << "folder/link/victim.txt" << QByteArray();
}

// Each entry asked after one in another folder and after one in its own folder, so that the
// folder kept open from the entry before answers for it too.
void tst_ClientFiles::openRegularFile()
{
    QFETCH(QString, relative);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(makeTree(dir.path()));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("folder/empty")), QByteArray()));
    QVERIFY(QFile::link(
        dir.filePath(QStringLiteral("outside")), dir.filePath(QStringLiteral("folder/link"))));

    ClientFiles::LinkCheck check(dir.path().toStdWString());
    ClientFiles::RegularFile file;
    // The part up to and including the last '/', so that a name can be appended directly:
    // "folder/inner.txt" gives "folder/" and then "folder/other". A path without '/' gives an
    // empty string, and "other" is then looked for at the root.
    const std::wstring folder = relative.contains(u'/')
        ? relative.left(relative.lastIndexOf(u'/') + 1).toStdWString()
        : std::wstring();
    for (const std::wstring &before : {std::wstring(L"outside/victim.txt"), folder + L"other"}) {
        // The result is ignored, as this call just prepares the state. "outside/victim.txt" is a
        // regular file in a real folder and opens, so a refusal on the next line must also close
        // the file still held from here. "other" does not exist, but asking for it leads into the
        // entry's own folder.
        check.openRegularFile(before, file);
        QCOMPARE(check.openRegularFile(relative.toStdWString(), file), !content.isNull());
        QCOMPARE(file.isOpen(), !content.isNull());
        if (content.isNull())
            continue;
        QCOMPARE(file.size(), content.size());
        QByteArray read(64, '\0');
        QByteArray whole;
        // A read may return fewer bytes than asked for, so the pieces are gathered until it
        // returns 0 at the end, or a negative value. An error midway would leave "whole" too short
        // and fail the comparison.
        for (long long count; (count = file.read(read.data(), std::size_t(read.size()))) > 0;)
            whole += read.left(qsizetype(count));
        QCOMPARE(whole, content);
    }
}

// Entries are opened relative to the folder kept open, never through its path again: a
// folder moved away and replaced by a link after its first entry was opened does not carry
// the next open behind the link.
void tst_ClientFiles::openedFolderReplacedByLink()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(makeTree(dir.path()));
    ClientFiles::LinkCheck check(dir.path().toStdWString());
    ClientFiles::RegularFile file;
    // Opening this entry leaves the object holding "folder" open, the state the swap below is
    // aimed at.
    QVERIFY(check.openRegularFile(L"folder/inner.txt", file));

    // A rename keeps the folder itself, so a handle opened earlier now refers to "moved". The path
    // "folder" is free for the link.
    QVERIFY(QDir(dir.path()).rename(QStringLiteral("folder"), QStringLiteral("moved")));
    QVERIFY(QFile::link(
        dir.filePath(QStringLiteral("outside")), dir.filePath(QStringLiteral("folder"))));
    // victim.txt exists behind the new link but not in the folder now called "moved". Success here
    // would mean that the path had been walked again and the link followed.
    QVERIFY(!check.openRegularFile(L"folder/victim.txt", file));
    // The object still held inner.txt from the first open; a refused open must not leave that file
    // in the caller's hands.
    QVERIFY(!file.isOpen());
}

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_ClientFiles)
#include "tst_clientfiles.moc"

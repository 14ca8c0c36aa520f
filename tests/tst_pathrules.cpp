// The manifest path rules and the installation-folder rules of the update service.

#include "manifestrules.h"
#include "updaterservice.h"
#include "updaterservicetestaccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The tests compare these texts with the service's messages character by character, so a new
// wording in the service has to be repeated here.
const QString unsafePath = QStringLiteral("O manifesto contém um caminho inseguro.");
const QString launcherFiles = QStringLiteral("O manifesto tentou modificar arquivos do launcher.");
// Comes from the containment step, which a path reaches only after its form and the launcher's own
// names have been checked.
const QString escapesClient = QStringLiteral("O caminho do manifesto escapa da pasta do cliente.");
const QString clientNotFound
    = QStringLiteral("A pasta de instalação do cliente não foi encontrada.");
const QString sourceTree = QStringLiteral("Atualização bloqueada dentro da pasta de código-fonte.");

// The containment step written with the Qt calls it is defined by, one QDir per path. The
// prefix has exactly one final '/', also at a root, and p must name something below it.
bool escapesByQtCalls(const QString &clientDirectory, const QString &p)
{
    // cleanPath() resolves dot segments and drops a final slash: for the folder "/c", the path "a"
    // gives "/c/a", while "." gives "/c", the folder itself.
    const QString a
        = QDir::fromNativeSeparators(QDir::cleanPath(QDir(clientDirectory).absoluteFilePath(p)));
    // The folder is cleaned but not made absolute. A relative "client" therefore gives the prefix
    // "client/", which no absolute path begins with, and every path counts as escaping.
    QString r = QDir::fromNativeSeparators(QDir::cleanPath(clientDirectory));
    // A cleaned root such as "/" or "C:/" keeps its slash. A second one would make "//", and
    // nothing below the root would match.
    if (!r.endsWith(u'/'))
        r += u'/';
    // The size test matters at a root: for the folder "/" and the path ".", both texts are "/",
    // which begins with the prefix but names nothing below it.
    return !(a.startsWith(r, Qt::CaseInsensitive) && a.size() > r.size());
}

// Creates `entries` below `root`: a name ending in '/' is a folder, any other a file.
bool createEntries(const QString &root, const QStringList &entries)
{
    for (const QString &entry : entries) {
        const QString path = root + u'/' + entry;
        if (entry.endsWith(u'/')) {
            // mkpath() also makes the missing parents and succeeds when the folder already exists,
            // so entries may share parents and come in any order.
            if (!QDir().mkpath(path))
                return false;
            continue;
        }
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return false;
        // Opening for writing is enough to create the file; it stays empty and is closed when the
        // object goes out of scope.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}
} // namespace

// The tests reach the service's private checks through UpdaterServiceTestAccess: they set a client
// directory, run one check and compare both the result and the exact message. Where the message is
// seeded with "untouched", an accepted input must leave it as it was. Each test runs once per row
// of its "_data" slot, except the last one, which has no rows and runs a fixed sequence.
class tst_PathRules : public QObject
{
    Q_OBJECT

private slots:
    void manifestPath_data();
    void manifestPath();
    void containmentMatchesQtCalls_data();
    void containmentMatchesQtCalls();
    void containmentAtRoot_data();
    void containmentAtRoot();
    void clientDirectoryPrefix_data();
    void clientDirectoryPrefix();
    void clientDirectory_data();
    void clientDirectory();
    void clientDirectoryMarkerTakesEffectAtNextCheck();
};

// The expected messages also pin the order of the checks: first the form of the path, then the
// launcher's own files, then containment. A path that breaks several rules gets the message of the
// first.
void tst_PathRules::manifestPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message"); // empty: accepted

    QTest::newRow("file at the top") << "cliente.exe" << QString();
    QTest::newRow("nested file") << "data/textures/a.dds" << QString();
    QTest::newRow("name with accents") << "dados/configuração.ini" << QString();
    QTest::newRow("name with spaces") << "data/my file.txt" << QString();

    QTest::newRow("empty") << "" << unsafePath;
    QTest::newRow("dot slash prefix") << "./a.txt" << unsafePath;
    // The middle segment is empty here, as the last one is in "a/". Refusing such forms leaves a
    // file one spelling, where "a//b" and "a/b" would otherwise name the same one.
    QTest::newRow("doubled slash") << "a//b" << unsafePath;
    QTest::newRow("final slash") << "a/" << unsafePath;
    QTest::newRow("dot segment") << "a/./b" << unsafePath;
    QTest::newRow("dot-dot after a name") << "a/../b" << unsafePath;
    QTest::newRow("dot-dot at the end") << "a/.." << unsafePath;
    QTest::newRow("dot-dot prefix") << "../a" << unsafePath;
    QTest::newRow("dot-dot alone") << ".." << unsafePath;
    QTest::newRow("rooted") << "/a" << unsafePath;
    QTest::newRow("drive letter") << "C:/a" << unsafePath;
    QTest::newRow("drive letter alone") << "C:" << unsafePath;
    // A colon is refused anywhere in a path. Windows reads "a:b" as the file b on drive a, and a
    // colon after a longer name selects a data stream of that file.
    QTest::newRow("colon in a name") << "a:b" << unsafePath;
#ifdef Q_OS_WIN
    // On Windows the backslashes count as separators and the path is judged as
    // "Data/Textures/a.dds". Elsewhere a backslash could be part of a name, and the path is
    // refused.
    QTest::newRow("backslashes") << "Data\\Textures\\a.dds" << QString();
    QTest::newRow("backslash root") << "\\a" << unsafePath;
    QTest::newRow("backslash dot-dot") << "..\\a" << unsafePath;
#else
    QTest::newRow("backslashes") << "Data\\Textures\\a.dds" << unsafePath;
#endif

    // The dot rules look at whole segments, so dots at the start or in the middle of a longer name
    // are allowed.
    QTest::newRow("dot-dot before a name") << "..a" << QString();
    QTest::newRow("dot-dot inside a name") << "a..b" << QString();
    QTest::newRow("three dots before a name") << "...a" << QString();
    QTest::newRow("hidden file") << ".hidden" << QString();

    // Control characters and lone surrogates: file APIs cut a name at U+0000, and no file
    // system keeps a lone surrogate as written.
    QTest::newRow("NUL after the launcher executable")
        << QStringLiteral("zarvenorlauncher.exe").append(QChar(0)) << unsafePath;
    // The null character is appended as a QChar because a plain char literal streamed into the row
    // would end at it, leaving the acceptable "cliente.exe".
    QTest::newRow("NUL inside a name")
        << QStringLiteral("cliente.exe").append(QChar(0)).append(u'x') << unsafePath;
    QTest::newRow("line feed") << "data/a\nb.txt" << unsafePath;
    QTest::newRow("unit separator U+001F") << "a\x1f" << unsafePath;
    QTest::newRow("tab in a folder name") << "da\tta/a.txt" << unsafePath;
    QTest::newRow("DEL U+007F") << "a\x7f.txt" << unsafePath;
    // A lone surrogate has no valid UTF-8 form, so these rows are written as UTF-16 text.
    QTest::newRow("lone high surrogate") << QStringView(u"a\xd83d.txt").toString() << unsafePath;
    QTest::newRow("lone low surrogate") << QStringView(u"a\xde00.txt").toString() << unsafePath;
    QTest::newRow("high surrogate at the end") << QStringView(u"a\xd83d").toString() << unsafePath;
    // Both halves are present but in the wrong order, so a check that only counted them would miss
    // this row.
    QTest::newRow("surrogates in reverse order")
        << QStringView(u"\xde00\xd83d").toString() << unsafePath;
    QTest::newRow("surrogate pair")
        << QStringView(u"emoji\xd83d\xde00.txt").toString() << QString();
    // The control characters refused are those up to U+001F and U+007F. U+0080 is accepted
    // although Unicode classes it as a control character too, so a test by character category
    // would change this result.
    QTest::newRow("U+0080 and U+00A0") << "a\u0080\u00a0b" << QString();

    // Names that Windows reads as other names, refused on every platform.
    QTest::newRow("final dot") << "a." << unsafePath;
    QTest::newRow("final blank") << "a " << unsafePath;
    // Windows drops final dots and blanks when it opens a file, so this name would reach the
    // launcher's executable without being equal to it.
    QTest::newRow("launcher executable with a final dot") << "ZarvenorLauncher.exe." << unsafePath;
    QTest::newRow("launcher executable with a final blank")
        << "ZarvenorLauncher.exe " << unsafePath;
    QTest::newRow("plug-in folder with a final dot") << "plugins./qwindows.dll" << unsafePath;
    QTest::newRow("folder with a final blank") << "data /a.txt" << unsafePath;
    QTest::newRow("deeper name with final dots") << "data/a.txt.." << unsafePath;
    QTest::newRow("three dots") << "..." << QString();
    QTest::newRow("three dots as a folder") << ".../a" << QString();
    QTest::newRow("three dots and a blank") << "... " << unsafePath;
    // Only blanks at the end of a segment are refused; here the segment ends in "txt".
    QTest::newRow("blank before the extension") << "a .txt" << QString();
    QTest::newRow("leading blank") << " a" << QString();
    QTest::newRow("device CON") << "CON" << unsafePath;
    QTest::newRow("device nul in lower case") << "nul" << unsafePath;
    QTest::newRow("device aux with an extension") << "aux.txt" << unsafePath;
    // The part before the first dot decides, in any case: "PRN.tar.gz" is judged as "PRN" and
    // "aux.txt" as "aux".
    QTest::newRow("device PRN with two extensions") << "PRN.tar.gz" << unsafePath;
    QTest::newRow("device COM1") << "COM1" << unsafePath;
    QTest::newRow("device LPT9 with an extension") << "LPT9.log" << unsafePath;
    QTest::newRow("device COM0") << "com0.bin" << unsafePath;
    // Windows counts the superscript digits one, two and three as digits in COM and LPT names.
    // Superscript four is not among them, as a later row shows.
    QTest::newRow("device COM with a superscript one")
        << QStringView(u"COM\u00b9").toString() << unsafePath;
    QTest::newRow("device LPT with a superscript three")
        << QStringView(u"lpt\u00b3.txt").toString() << unsafePath;
    QTest::newRow("device name as a folder deeper down") << "data/Con/a.txt" << unsafePath;
    // Blanks before the dot are ignored, so the part compared is "nul".
    QTest::newRow("device name with blanks before the dot") << "nul .txt" << unsafePath;
    QTest::newRow("console device CONIN$") << "conin$" << unsafePath;
    QTest::newRow("console device CONOUT$ with an extension") << "data/CONOUT$.log" << unsafePath;
    QTest::newRow("device name inside a longer name") << "console.txt" << QString();
    QTest::newRow("device name after a dot") << "a.con" << QString();
    // A device name has exactly one digit after COM or LPT, so a second digit makes it an ordinary
    // name.
    QTest::newRow("COM10 is no device") << "COM10" << QString();
    QTest::newRow("LPT with a superscript four is no device")
        << QStringView(u"LPT\u2074").toString() << QString();
    // Windows can give a long name a short alias made of its first characters, a tilde and a
    // number. Such an alias could open the launcher's executable without matching its name, so
    // anything of that shape is refused.
    QTest::newRow("short name of the launcher executable") << "ZARVEN~1.EXE" << unsafePath;
    QTest::newRow("short name of the translation folder") << "TRANSL~1/x" << unsafePath;
    QTest::newRow("short name in lower case") << "plugin~1/qwindows.dll" << unsafePath;
    QTest::newRow("short name of one character") << "a~12" << unsafePath;
    QTest::newRow("short name with a one-letter extension") << "ABCDEF~9.q" << unsafePath;
    // The alias rule covers the first segment only, as the executable and the folders it guards
    // lie at the top of the client folder.
    QTest::newRow("short name deeper down") << "data/ZARVEN~1.EXE" << QString();
    // At most six characters may stand before the tilde of an alias: with seven, "ABCDEFG~1" is
    // nine characters long, one more than a short name can hold.
    QTest::newRow("seven characters before the tilde") << "ABCDEFG~1" << QString();
    QTest::newRow("tilde without digits") << "ZARVEN~.EXE" << QString();
    QTest::newRow("tilde with a letter after the digits") << "ZARVEN~1A" << QString();
    // A short name has an extension of at most three characters, so "EXEC" rules the alias out.
    QTest::newRow("extension of four characters") << "ZARVEN~1.EXEC" << QString();
    QTest::newRow("tilde first") << "~1" << QString();

    QTest::newRow("launcher executable") << "ZarvenorLauncher.exe" << launcherFiles;
    QTest::newRow("launcher executable lower case") << "zarvenorlauncher.exe" << launcherFiles;
    QTest::newRow("plug-in folder in capitals") << "Plugins/x.dll" << launcherFiles;
    QTest::newRow("plug-in deeper") << "plugins/platforms/qwindows.dll" << launcherFiles;
    QTest::newRow("translation folder") << "translations/pt.qm" << launcherFiles;
    // Breaks both the form rule and the plug-in folder rule; the form is checked first and sets
    // the message.
    QTest::newRow("launcher name checked after form") << "plugins//x.dll" << unsafePath;
    QTest::newRow("launcher executable in a sub-folder") << "sub/zarvenorlauncher.exe" << QString();
    QTest::newRow("plug-in folder deeper down") << "data/plugins/x.dll" << QString();
    // The folder rule needs something below the folder: "plugins/x.dll" is refused, while a file
    // that is itself called "plugins" is not.
    QTest::newRow("file named plugins") << "plugins" << QString();
    QTest::newRow("file named translations") << "translations" << QString();
    QTest::newRow("launcher executable with a suffix") << "zarvenorlauncher.exe.bak" << QString();
    // The backup suffix is protected at any depth and in any case, but only at the end of the last
    // segment. The rows below with a folder of that name, or with ".txt" after the suffix, are
    // therefore accepted.
    QTest::newRow("backup of a file") << "a.txt.launcher-backup" << launcherFiles;
    QTest::newRow("backup deeper down in capitals")
        << "data/textures/a.dds.LAUNCHER-BACKUP" << launcherFiles;
    QTest::newRow("backup name alone") << ".launcher-backup" << launcherFiles;
    QTest::newRow("folder named like a backup") << "a.launcher-backup/b.txt" << QString();
    QTest::newRow("backup suffix inside a name") << "a.launcher-backup.txt" << QString();
    // Unlike backups, the state file is protected only at the top of the client folder.
    QTest::newRow("state file") << ".zarvenor-launcher-state.json" << launcherFiles;
    QTest::newRow("state file in capitals") << ".Zarvenor-Launcher-State.JSON" << launcherFiles;
    QTest::newRow("state file name deeper down")
        << "data/.zarvenor-launcher-state.json" << QString();
    // The final dot hides the backup suffix from a plain comparison, but the form rule has already
    // refused the path by then.
    QTest::newRow("unsafe form checked before launcher files")
        << "a.launcher-backup." << unsafePath;

    // The launcher's own executable on the platform it runs on.
#ifdef Q_OS_WIN
    QTest::newRow("executable name without extension") << "ZarvenorLauncher" << QString();
#else
    // Outside Windows the launcher's executable has no extension, so the bare name is protected
    // there, again in any case.
    QTest::newRow("executable name without extension") << "ZarvenorLauncher" << launcherFiles;
    QTest::newRow("executable name without extension in lower case")
        << "zarvenorlauncher" << launcherFiles;
#endif
    QTest::newRow("executable name without extension deeper down")
        << "bin/ZarvenorLauncher" << QString();
    QTest::newRow("executable name with another extension") << "ZarvenorLauncher.dll" << QString();

    // A segment is at most 255 bytes in UTF-8, as Linux file systems hold names.
    const QString emoji = QStringView(u"\xd83d\xde00").toString();
    QTest::newRow("segment of 255 bytes") << QString(255, u'a') << QString();
    QTest::newRow("segment of 256 bytes") << QString(256, u'a') << unsafePath;
    // The limit holds for each segment, folders included, and not just for the file name.
    QTest::newRow("folder of 256 bytes") << QString(256, u'a') + QStringLiteral("/b") << unsafePath;
    QTest::newRow("segment of 256 bytes deeper down")
        << QStringLiteral("data/") + QString(256, u'a') << unsafePath;
    // 127 x 2 + 1 = 255 bytes, the longest segment allowed; the next row has 128 x 2 = 256.
    QTest::newRow("127 two-byte characters and one byte")
        << QString(127, QChar(0xe7)) + u'a' << QString();
    QTest::newRow("128 two-byte characters") << QString(128, QChar(0xe7)) << unsafePath;
    // 85 x 3 = 255 bytes, while 86 x 3 = 258 is too long.
    QTest::newRow("85 three-byte characters") << QString(85, QChar(0x20ac)) << QString();
    QTest::newRow("86 three-byte characters") << QString(86, QChar(0x20ac)) << unsafePath;
    QTest::newRow("63 four-byte characters and three bytes")
        << emoji.repeated(63) + QStringLiteral("abc") << QString();
    // 64 x 4 = 256 bytes in only 128 QChars, so QString::size() cannot stand in for the byte
    // count.
    QTest::newRow("64 four-byte characters") << emoji.repeated(64) << unsafePath;
    // 100 x 9 + 1 = 901 characters, yet no segment is longer than eight: the segment limit does
    // not apply to the whole path.
    QTest::newRow("long path of short segments")
        << QStringLiteral("abcdefgh/").repeated(100) + QStringLiteral("a") << QString();

    // A path that is only "." passes the form rules, unlike "a/./b". Containment refuses it
    // because it names the client folder itself.
    QTest::newRow("dot") << "." << escapesClient;
}

void tst_PathRules::manifestPath()
{
    QFETCH(QString, path);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    UpdaterService service;
    UpdaterServiceTestAccess::setClientDirectory(service, dir.path());

    // The seed shows whether the check writes to the message of a path it accepts, which it must
    // not do.
    QString error = QStringLiteral("untouched");
    const bool accepted = UpdaterServiceTestAccess::validateManifestPath(service, path, error);
    QCOMPARE(accepted, message.isEmpty());
    QCOMPARE(error, accepted ? QStringLiteral("untouched") : message);
}

// The containment step gives what one QDir per path gives, for usual and unusual client
// directories alike.
void tst_PathRules::containmentMatchesQtCalls_data()
{
    QTest::addColumn<QString>("clientDirectory"); // relative to a fresh temporary folder,
                                                  // or as written when it begins with '@'

    QTest::newRow("absolute clean folder") << "client";
    QTest::newRow("folder with a final slash") << "client/";
    QTest::newRow("folder with a doubled slash") << "a//client";
    QTest::newRow("folder with a dot segment") << "a/./client";
    QTest::newRow("folder with a dot-dot segment") << "a/../client";
    QTest::newRow("folder name with dots") << "a/...client";
    QTest::newRow("relative folder") << "@client";
    QTest::newRow("current folder") << "@.";
    QTest::newRow("empty") << "@";
    QTest::newRow("file system root") << "@" + QDir::rootPath();
    QTest::newRow("doubled root") << "@//";
    QTest::newRow("folder in capitals") << "CLIENT";
}

void tst_PathRules::containmentMatchesQtCalls()
{
    QFETCH(QString, clientDirectory);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Drops the '@', so "@client" becomes the relative folder "client" and "@" alone becomes an
    // empty one.
    const QString directory = clientDirectory.startsWith(u'@')
        ? clientDirectory.mid(1)
        : dir.path() + u'/' + clientDirectory;
    UpdaterService service;
    UpdaterServiceTestAccess::setClientDirectory(service, directory);

    // All of these pass the form and launcher rules, so a refusal can only come from containment.
    // A path such as "a/../b" would be refused earlier and show nothing here.
    const QStringList paths {QStringLiteral("a"), QStringLiteral("data/textures/a.dds"),
        QStringLiteral("."), QStringLiteral("..a"), QStringLiteral("...a"),
        QStringLiteral("CLIENT/a"), QStringLiteral("a b/ção"), QStringLiteral("a/b/c")};
    for (const QString &path : paths) {
        QString error;
        const bool accepted = UpdaterServiceTestAccess::validateManifestPath(service, path, error);
        // The expected result is computed rather than listed, as for relative and empty folders it
        // depends on the working directory or the platform.
        const bool escapes = escapesByQtCalls(directory, path);
        QVERIFY2(accepted == !escapes, qPrintable(directory + u' ' + path));
        if (!accepted)
            QCOMPARE(error, escapesClient);
    }
}

// A client folder at the root of a file system or drive: its paths stay inside.
void tst_PathRules::containmentAtRoot_data()
{
    QTest::addColumn<QString>("clientDirectory");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message"); // empty: accepted

    for (const char *root : {"/", "C:/"}) {
        const QString r = QString::fromLatin1(root);
        QTest::addRow("%s file", root) << r << "cliente.exe" << QString();
        QTest::addRow("%s nested file", root) << r << "data/textures/a.dds" << QString();
        QTest::addRow("%s name with dots", root) << r << "..a" << QString();
        // The one path refused at a root: it names the root itself and nothing below it.
        QTest::addRow("%s dot", root) << r << "." << escapesClient;
    }
}

void tst_PathRules::containmentAtRoot()
{
    QFETCH(QString, clientDirectory);
    QFETCH(QString, path);
    QFETCH(QString, message);
#ifndef Q_OS_WIN
    // Skips only the current row; the rows for "/" still run on these platforms.
    if (clientDirectory != QDir::rootPath())
        QSKIP("a drive root is an absolute folder on Windows only");
#endif

    UpdaterService service;
    UpdaterServiceTestAccess::setClientDirectory(service, clientDirectory);
    QString error = QStringLiteral("untouched");
    const bool accepted = UpdaterServiceTestAccess::validateManifestPath(service, path, error);
    QCOMPARE(accepted, message.isEmpty());
    QCOMPARE(error, accepted ? QStringLiteral("untouched") : message);
    // Holds the helper to the table's fixed results as well, so an error shared by the helper and
    // the service cannot go unnoticed at a root.
    QCOMPARE(accepted, !escapesByQtCalls(clientDirectory, path));
}

void tst_PathRules::clientDirectoryPrefix_data()
{
    QTest::addColumn<QString>("clientDirectory");
    QTest::addColumn<QString>("prefix");

    // A root already ends in its slash and must come back unchanged, not as "//".
    QTest::newRow("file system root") << "/"
                                      << "/";
    QTest::newRow("drive root") << "C:/"
                                << "C:/";
    QTest::newRow("folder") << "/games/zarvenor"
                            << "/games/zarvenor/";
    QTest::newRow("folder with a final slash") << "/games/zarvenor/"
                                               << "/games/zarvenor/";
    // The prefix is worked out as text, so a drive path gives the same result on every platform,
    // whether the folder exists or not.
    QTest::newRow("folder on a drive") << "C:/Jogos/Zarvenor"
                                       << "C:/Jogos/Zarvenor/";
#ifdef Q_OS_WIN
    QTest::newRow("drive root, native separator") << "D:\\"
                                                  << "D:/";
#endif
}

void tst_PathRules::clientDirectoryPrefix()
{
    QFETCH(QString, clientDirectory);
    QFETCH(QString, prefix);
    QCOMPARE(ManifestRules::clientDirectoryPrefix(clientDirectory), prefix);
}

void tst_PathRules::clientDirectory_data()
{
    // Every client directory lies at least five folders below the temporary folder, so the
    // search of its five nearest ancestors never leaves it.
    QTest::addColumn<QStringList>("entries"); // created first; a final '/' makes a folder
    QTest::addColumn<QString>("client"); // relative to the temporary folder
    QTest::addColumn<QString>("message"); // empty: accepted

    // From the nearest, the ancestors are d5, d4, d3, d2 and d1. The temporary folder is the sixth
    // and already out of reach.
    const QString client = QStringLiteral("d1/d2/d3/d4/d5/client");
    QTest::newRow("plain folder") << QStringList {client + u'/'} << client << QString();
    QTest::newRow("missing") << QStringList {QStringLiteral("d1/d2/d3/d4/d5/")} << client
                             << clientNotFound;
    // The path exists but is not a folder, and gets the same message as a missing one.
    QTest::newRow("a file") << QStringList {client} << client << clientNotFound;

    QTest::newRow("CMakeLists.txt in the client directory")
        << QStringList {client + QStringLiteral("/CMakeLists.txt")} << client << sourceTree;
    QTest::newRow(".git folder in the client directory")
        << QStringList {client + QStringLiteral("/.git/")} << client << sourceTree;
    QTest::newRow("ZarvenorLauncherAssets in the client directory")
        << QStringList {client + QStringLiteral("/ZarvenorLauncherAssets/")} << client
        << sourceTree;
    // A marker counts by its name, whether it is a file or a folder.
    QTest::newRow("ZarvenorLauncherAssets as a file")
        << QStringList {client + QStringLiteral("/ZarvenorLauncherAssets")} << client << sourceTree;
    QTest::newRow(".git folder in the third ancestor")
        << QStringList {client + u'/', QStringLiteral("d1/d2/d3/.git/")} << client << sourceTree;
    // Git itself uses a .git file instead of a folder in linked worktrees and submodules.
    QTest::newRow(".git file in the third ancestor")
        << QStringList {client + u'/', QStringLiteral("d1/d2/d3/.git")} << client << sourceTree;
    QTest::newRow("CMakeLists.txt in the first ancestor")
        << QStringList {client + u'/', QStringLiteral("d1/d2/d3/d4/d5/CMakeLists.txt")} << client
        << sourceTree;
    QTest::newRow(".git in the fifth ancestor")
        << QStringList {client + u'/', QStringLiteral("d1/.git/")} << client << sourceTree;
    // Just out of reach: the search covers the client directory and five ancestors, up to d1, and
    // this marker lies in the temporary folder above them.
    QTest::newRow(".git six levels above")
        << QStringList {client + u'/', QStringLiteral(".git/")} << client << QString();
    QTest::newRow("CMakeLists.txt six levels above")
        << QStringList {client + u'/', QStringLiteral("CMakeLists.txt")} << client << QString();
    // Only the client directory and the ancestors on its own path are searched, not the folders
    // beside them.
    QTest::newRow("marker in a sibling folder")
        << QStringList {client + u'/', QStringLiteral("d1/d2/d3/d4/d5/other/.git/")} << client
        << QString();
    // Markers are compared by whole name, so ".gitignore" and "CMakeLists.txt.bak" do not count.
    QTest::newRow("other entries in the client directory")
        << QStringList {client + QStringLiteral("/cliente.exe"), client + QStringLiteral("/data/"),
               client + QStringLiteral("/.gitignore"),
               client + QStringLiteral("/CMakeLists.txt.bak")}
        << client << QString();

    // Here the name of the folder is itself the marker. It counts in any case, for the client
    // directory and for its five nearest ancestors.
    QTest::newRow("client directory named Criacao-Laucher")
        << QStringList {QStringLiteral("d1/d2/d3/d4/d5/Criacao-Laucher/")}
        << QStringLiteral("d1/d2/d3/d4/d5/Criacao-Laucher") << sourceTree;
    QTest::newRow("one level below criacao-laucher")
        << QStringList {QStringLiteral("d1/d2/d3/d4/criacao-laucher/client/")}
        << QStringLiteral("d1/d2/d3/d4/criacao-laucher/client") << sourceTree;
    // The ancestors are e4, e3, e2, e1 and then CRIACAO-LAUCHER, the fifth and last one searched.
    // The next row adds e5, which moves the name to sixth place and out of reach.
    QTest::newRow("five levels below CRIACAO-LAUCHER")
        << QStringList {QStringLiteral("d1/CRIACAO-LAUCHER/e1/e2/e3/e4/client/")}
        << QStringLiteral("d1/CRIACAO-LAUCHER/e1/e2/e3/e4/client") << sourceTree;
    QTest::newRow("six levels below Criacao-Laucher")
        << QStringList {QStringLiteral("Criacao-Laucher/e1/e2/e3/e4/e5/client/")}
        << QStringLiteral("Criacao-Laucher/e1/e2/e3/e4/e5/client") << QString();
    QTest::newRow("folder named like Criacao-Laucher with a suffix")
        << QStringList {QStringLiteral("d1/d2/d3/d4/Criacao-Laucher2/client/")}
        << QStringLiteral("d1/d2/d3/d4/Criacao-Laucher2/client") << QString();
}

void tst_PathRules::clientDirectory()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, client);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A failed setup stops the row here; otherwise a missing folder could pass for a refusal by
    // the service.
    QVERIFY(createEntries(dir.path(), entries));
    UpdaterService service;
    UpdaterServiceTestAccess::setClientDirectory(service, dir.path() + u'/' + client);

    QString error = QStringLiteral("untouched");
    const bool accepted = UpdaterServiceTestAccess::validateClientDirectory(service, error);
    QCOMPARE(accepted, message.isEmpty());
    QCOMPARE(error, accepted ? QStringLiteral("untouched") : message);
}

// One service checks the same folder three times: without a marker, with one in d2, the fourth
// ancestor, and after its removal. A result remembered from an earlier check would fail the second
// or the third.
void tst_PathRules::clientDirectoryMarkerTakesEffectAtNextCheck()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString client = dir.path() + QStringLiteral("/d1/d2/d3/d4/d5/client");
    QVERIFY(QDir().mkpath(client));
    UpdaterService service;
    UpdaterServiceTestAccess::setClientDirectory(service, client);

    QString error;
    QVERIFY(UpdaterServiceTestAccess::validateClientDirectory(service, error));
    QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/d1/d2/.git")));
    QVERIFY(!UpdaterServiceTestAccess::validateClientDirectory(service, error));
    QCOMPARE(error, sourceTree);
    QVERIFY(QDir(dir.path() + QStringLiteral("/d1/d2/.git")).removeRecursively());
    // The second check left its message here. It is cleared so that the last line can show that an
    // accepted folder adds none.
    error.clear();
    QVERIFY(UpdaterServiceTestAccess::validateClientDirectory(service, error));
    QVERIFY(error.isEmpty());
}

QTEST_GUILESS_MAIN(tst_PathRules)
#include "tst_pathrules.moc"

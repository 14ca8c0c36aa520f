// The files of the Windows build (ZARVENOR_WINDOWS_BUILD_DIR, tools/build-windows.sh) as
// players get them: the resources compiled into each deployed ZarvenorLauncher.exe, read back
// with binutils' windres and icoutils' wrestool and compared with the build's settings; the
// zip, which must hold the deployed folder byte for byte; and the Authenticode signature of
// every executable and DLL deployed and of each installer, checked with osslsigncode against
// the CA that the build was signed under (ZARVENOR_CODESIGN_TEST_CA; tools/test.sh signs the
// build with a throw-away publisher of its own).

#include "iconcompare.h"
#include "testfiles.h"

#include <QDirIterator>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>

namespace {
const QString buildDir = QStringLiteral(ZARVENOR_WINDOWS_BUILD_DIR);
const QString version = QStringLiteral(ZARVENOR_VERSION);

QString deployDir()
{
    return buildDir + QStringLiteral("/deploy");
}

// Windows writes every version with four numbers.
QString versionQuad()
{
    QStringList parts = version.split(QLatin1Char('.'));
    while (parts.size() < 4)
        parts.append(QStringLiteral("0"));
    return parts.join(QLatin1Char('.'));
}

// Runs `program` to its end; its standard output, or a null array after a warning when it
// could not run or did not exit with 0. With `exitCode` any exit code is taken, and the
// output holds the error output too.
QByteArray output(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    if (exitCode)
        process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        qWarning("%s did not finish", qPrintable(program));
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    if (exitCode) {
        *exitCode = process.exitCode();
    } else if (process.exitCode() != 0) {
        qWarning("%s %s: exit code %d: %s", qPrintable(program),
            qPrintable(arguments.join(QLatin1Char(' '))), process.exitCode(),
            process.readAllStandardError().constData());
        return {};
    }
    QByteArray out = process.readAllStandardOutput();
    if (out.isNull())
        out = QByteArray("");
    return out;
}

// A string literal of windres's resource script output, without its quotes (and its "L"):
// octal and hexadecimal escapes, a doubled quote, and backslash escapes.
QString decodeRcString(const QString &literal)
{
    QString text;
    for (qsizetype i = 0; i < literal.size(); ++i) {
        const QChar c = literal.at(i);
        if (c == u'"' && i + 1 < literal.size() && literal.at(i + 1) == u'"') {
            text += u'"';
            ++i;
        } else if (c == u'\\' && i + 1 < literal.size()) {
            const QChar next = literal.at(++i);
            if (next >= u'0' && next <= u'7') {
                qsizetype end = i;
                while (end < literal.size() && end < i + 3 && literal.at(end) >= u'0'
                    && literal.at(end) <= u'7')
                    ++end;
                text += QChar(char16_t(literal.mid(i, end - i).toUInt(nullptr, 8)));
                i = end - 1;
            } else if (next == u'x') {
                qsizetype end = i + 1;
                while (end < literal.size() && end < i + 5
                    && std::isxdigit(literal.at(end).toLatin1()))
                    ++end;
                text += QChar(char16_t(literal.mid(i + 1, end - i - 1).toUInt(nullptr, 16)));
                i = end - 1;
            } else if (next == u'n') {
                text += u'\n';
            } else if (next == u'r') {
                text += u'\r';
            } else if (next == u't') {
                text += u'\t';
            } else {
                text += next;
            }
        } else {
            text += c;
        }
    }
    return text;
}

// One element of the manifest: its namespace and the value a test reads (an attribute, or the
// text when `attribute` is empty).
struct ManifestSetting
{
    const char *path; // local names from the root, '/'-separated
    const char *namespaceUri;
    const char *attribute;
    QString value;
};

// Checks each of `settings` in the manifest `xml`, which must be well-formed and hold no
// element twice at one place (a second supportedOS, a second dpiAwareness).
// A failure is recorded for the test function that calls it.
void checkManifest(const QByteArray &xml, const QList<ManifestSetting> &settings)
{
    // Every element: path -> (namespace, attributes, text). An element that occurs twice
    // (a second supportedOS) is a finding of its own.
    struct Element
    {
        QString namespaceUri;
        QXmlStreamAttributes attributes;
        QString text;
    };
    QMap<QString, Element> elements;
    QStringList repeated;
    QStringList path;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            path.append(reader.name().toString());
            const QString key = path.join(QLatin1Char('/'));
            if (elements.contains(key))
                repeated.append(key);
            elements.insert(
                key, {reader.namespaceUri().toString(), reader.attributes(), QString()});
        } else if (reader.isCharacters() && !reader.isWhitespace() && !path.isEmpty()) {
            elements[path.join(QLatin1Char('/'))].text += reader.text().toString().trimmed();
        } else if (reader.isEndElement()) {
            path.removeLast();
        }
    }
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QCOMPARE(repeated, QStringList());
    for (const ManifestSetting &setting : settings) {
        const QString key = QLatin1String(setting.path);
        QVERIFY2(elements.contains(key), qPrintable(key + QStringLiteral(" missing")));
        const Element &element = elements.value(key);
        QCOMPARE(element.namespaceUri, QLatin1String(setting.namespaceUri));
        const QString value = *setting.attribute
            ? element.attributes.value(QLatin1String(setting.attribute)).toString()
            : element.text;
        QVERIFY2(value == setting.value,
            qPrintable(QStringLiteral("%1 %2: \"%3\"").arg(key, setting.attribute, value)));
    }
}
} // namespace

class tst_WindowsBuild : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void versionInformation_data() { executables(); }
    void versionInformation();
    void manifest_data() { executables(); }
    void manifest();
    void installerManifest_data();
    void installerManifest();
    void icon_data() { executables(); }
    void icon();
    void zipHoldsTheDeployedFolder();
    void signatures_data();
    void signatures();
    void signatureUnderAnotherCa();

private:
    static void executables();

    QString windres;
    QString wrestool;
    QString osslsigncode;
};

void tst_WindowsBuild::initTestCase()
{
    QVERIFY2(
        QFileInfo::exists(deployDir() + QStringLiteral("/ZarvenorLauncher/ZarvenorLauncher.exe")),
        "no deployed Windows program: run tools/build-windows.sh");
    windres = QStandardPaths::findExecutable(QStringLiteral("x86_64-w64-mingw32-windres"));
    wrestool = QStandardPaths::findExecutable(QStringLiteral("wrestool"));
    osslsigncode = QStandardPaths::findExecutable(QStringLiteral("osslsigncode"));
    QVERIFY2(!windres.isEmpty(), "x86_64-w64-mingw32-windres not found (binutils-mingw-w64)");
    QVERIFY2(!wrestool.isEmpty(), "wrestool not found (tools/setup-debian.sh installs icoutils)");
    QVERIFY2(!osslsigncode.isEmpty(), "osslsigncode not found (tools/setup-debian.sh installs it)");
}

// The shipped program and the end-to-end tests' launcher: the same resources.
void tst_WindowsBuild::executables()
{
    QTest::addColumn<QString>("executable");
    QTest::newRow("shipped launcher")
        << deployDir() + QStringLiteral("/ZarvenorLauncher/ZarvenorLauncher.exe");
    QTest::newRow("end-to-end launcher")
        << deployDir() + QStringLiteral("/ZarvenorLauncherTest/ZarvenorLauncher.exe");
}

void tst_WindowsBuild::versionInformation()
{
    QFETCH(QString, executable);
    const QString script = QString::fromUtf8(output(
        windres, {QStringLiteral("--input"), executable, QStringLiteral("--output-format=rc")}));
    QVERIFY2(!script.isEmpty(), "windres read no resources");
    const qsizetype start = script.indexOf(QLatin1String(" VERSIONINFO\n"));
    QVERIFY2(start >= 0, "no VERSIONINFO resource");
    const QString block
        = script.mid(start, script.indexOf(QLatin1String("\nEND\n"), start) - start);

    // The fixed part: the numbers of the file and the product, an application.
    const QString numbers = versionQuad().replace(QLatin1Char('.'), QLatin1String(", "));
    QVERIFY2(block.contains(QStringLiteral("FILEVERSION %1\n").arg(numbers)), qPrintable(block));
    QVERIFY2(block.contains(QStringLiteral("PRODUCTVERSION %1\n").arg(numbers)), qPrintable(block));
    QVERIFY2(block.contains(QLatin1String("FILETYPE 0x1\n")), qPrintable(block)); // VFT_APP

    // The texts of the file's properties: Brazilian Portuguese, Unicode.
    QVERIFY2(block.contains(QLatin1String("BLOCK \"041604B0\"")), qPrintable(block));
    QVERIFY2(
        block.contains(QLatin1String("VALUE \"Translation\", 0x416, 1200")), qPrintable(block));
    QMap<QString, QString> values;
    static const QRegularExpression valueLine(
        QStringLiteral("^\\s*VALUE \"([^\"]+)\", L?\"((?:[^\"\\\\]|\\\\.|\"\")*)\"\\s*$"),
        QRegularExpression::MultilineOption);
    for (auto it = valueLine.globalMatch(block); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        values.insert(match.captured(1), decodeRcString(match.captured(2)));
    }
    const QMap<QString, QString> expected {
        {QStringLiteral("CompanyName"), QStringLiteral("Zarvenor")},
        {QStringLiteral("FileDescription"), QStringLiteral("Zarvenor Launcher")},
        {QStringLiteral("FileVersion"), versionQuad()},
        {QStringLiteral("InternalName"), QStringLiteral("ZarvenorLauncher")},
        {QStringLiteral("LegalCopyright"), QStringLiteral("\u00a9 Zarvenor")},
        {QStringLiteral("OriginalFilename"), QStringLiteral("ZarvenorLauncher.exe")},
        {QStringLiteral("ProductName"), QStringLiteral("Zarvenor Launcher")},
        {QStringLiteral("ProductVersion"), version},
    };
    QCOMPARE(values, expected);
}

void tst_WindowsBuild::manifest()
{
    QFETCH(QString, executable);
    // The manifest of a process: type RT_MANIFEST (24), name 1.
    const QByteArray xml = output(wrestool,
        {QStringLiteral("--extract"), QStringLiteral("--raw"), QStringLiteral("--type=24"),
            QStringLiteral("--name=1"), executable});
    QVERIFY2(!xml.isEmpty(), "no application manifest");

    // Windows reads a setting only at its place and in its namespace.
    const QList<ManifestSetting> settings {
        {"assembly", "urn:schemas-microsoft-com:asm.v1", "manifestVersion", QStringLiteral("1.0")},
        {"assembly/assemblyIdentity", "urn:schemas-microsoft-com:asm.v1", "version", versionQuad()},
        {"assembly/assemblyIdentity", "urn:schemas-microsoft-com:asm.v1", "processorArchitecture",
            QStringLiteral("amd64")},
        {"assembly/trustInfo/security/requestedPrivileges/requestedExecutionLevel",
            "urn:schemas-microsoft-com:asm.v3", "level", QStringLiteral("asInvoker")},
        {"assembly/trustInfo/security/requestedPrivileges/requestedExecutionLevel",
            "urn:schemas-microsoft-com:asm.v3", "uiAccess", QStringLiteral("false")},
        // Windows 10 and 11 share one identifier.
        {"assembly/compatibility/application/supportedOS",
            "urn:schemas-microsoft-com:compatibility.v1", "Id",
            QStringLiteral("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")},
        {"assembly/application/windowsSettings/dpiAwareness",
            "http://schemas.microsoft.com/SMI/2016/WindowsSettings", "",
            QStringLiteral("PerMonitorV2")},
        {"assembly/application/windowsSettings/dpiAware",
            "http://schemas.microsoft.com/SMI/2005/WindowsSettings", "", QStringLiteral("true/pm")},
        {"assembly/application/windowsSettings/longPathAware",
            "http://schemas.microsoft.com/SMI/2016/WindowsSettings", "", QStringLiteral("true")},
        {"assembly/application/windowsSettings/activeCodePage",
            "http://schemas.microsoft.com/SMI/2019/WindowsSettings", "", QStringLiteral("UTF-8")},
    };

    checkManifest(xml, settings);
}

void tst_WindowsBuild::installerManifest_data()
{
    QTest::addColumn<QString>("installer");
    for (const char *name : {"ZarvenorLauncher", "ZarvenorLauncherTest"}) {
        const QString file = QStringLiteral("%1-%2-setup.exe").arg(QLatin1String(name), version);
        QTest::newRow(qPrintable(file)) << deployDir() + QLatin1Char('/') + file;
    }
}

// The installer (and the uninstaller it writes, made from the same program) runs with the
// player's rights: an execution level in its manifest also keeps Windows from guessing by its
// name ("setup") that it wants elevation.
void tst_WindowsBuild::installerManifest()
{
    QFETCH(QString, installer);
    const QByteArray xml = output(wrestool,
        {QStringLiteral("--extract"), QStringLiteral("--raw"), QStringLiteral("--type=24"),
            QStringLiteral("--name=1"), installer});
    QVERIFY2(!xml.isEmpty(), "no application manifest");
    checkManifest(xml,
        {{"assembly/trustInfo/security/requestedPrivileges/requestedExecutionLevel",
             "urn:schemas-microsoft-com:asm.v3", "level", QStringLiteral("asInvoker")},
            {"assembly/compatibility/application/supportedOS",
                "urn:schemas-microsoft-com:compatibility.v1", "Id",
                QStringLiteral("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")}});
}

void tst_WindowsBuild::icon()
{
    QFETCH(QString, executable);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    // The group icon that Explorer shows and that Qt's window class loads: IDI_ICON1, written
    // out as an .ico file.
    const QString ico = work.filePath(QStringLiteral("icon.ico"));
    QVERIFY(!output(wrestool,
        {QStringLiteral("--extract"), QStringLiteral("--type=14"),
            QStringLiteral("--name=IDI_ICON1"), QStringLiteral("--output=") + ico, executable})
                 .isNull());
    const QImage logo(QStringLiteral(ZARVENOR_SOURCE_DIR "/assets/branding/logo.png"));
    QVERIFY(!logo.isNull());

    QImageReader reader(ico, "ico");
    QList<int> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage picture = reader.read();
        QVERIFY2(!picture.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(picture.width(), picture.height());
        sizes.append(picture.width());
        const double difference = meanDifference(picture, logoAt(logo, picture.size()));
        QVERIFY2(difference >= 0 && difference <= 3,
            qPrintable(QStringLiteral("%1 px: mean difference %2 from the logo")
                           .arg(picture.width())
                           .arg(difference)));
    }
    std::sort(sizes.begin(), sizes.end());
    QCOMPARE(sizes, (QList<int> {16, 24, 32, 48, 64, 128, 256}));
}

void tst_WindowsBuild::zipHoldsTheDeployedFolder()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString zip
        = deployDir() + QStringLiteral("/ZarvenorLauncher-%1-windows-x64.zip").arg(version);
    QProcess unpack;
    unpack.setWorkingDirectory(work.path());
    unpack.start(QStringLiteral("cmake"),
        {QStringLiteral("-E"), QStringLiteral("tar"), QStringLiteral("xf"), zip});
    QVERIFY(unpack.waitForFinished(60000));
    QCOMPARE(unpack.exitCode(), 0);

    const QString folder = deployDir() + QStringLiteral("/ZarvenorLauncher");
    const QString unpacked = work.filePath(QStringLiteral("ZarvenorLauncher"));
    const QStringList deployed = treeOf(folder);
    QCOMPARE(treeOf(unpacked), deployed);
    for (const QString &entry : deployed) {
        if (QFileInfo(QDir(folder).filePath(entry)).isFile()) {
            QVERIFY2(
                readFile(QDir(unpacked).filePath(entry)) == readFile(QDir(folder).filePath(entry)),
                qPrintable(entry));
        }
    }
}

void tst_WindowsBuild::signatures_data()
{
    QTest::addColumn<QString>("file");
    if (QStringLiteral(ZARVENOR_CODESIGN_TEST_CA).isEmpty())
        QSKIP("no ZARVENOR_CODESIGN_TEST_CA: the signatures are checked where tools/test.sh signs "
              "the Windows build with its throw-away publisher");
    for (const char *folder : {"ZarvenorLauncher", "ZarvenorLauncherTest"}) {
        const QString root = deployDir() + QLatin1Char('/') + QLatin1String(folder);
        for (QDirIterator it(root, {QStringLiteral("*.exe"), QStringLiteral("*.dll")}, QDir::Files,
                 QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString file = it.next();
            QTest::newRow(qPrintable(QDir(deployDir()).relativeFilePath(file))) << file;
        }
    }
    for (const char *name : {"ZarvenorLauncher", "ZarvenorLauncherTest"}) {
        const QString installer
            = QStringLiteral("%1-%2-setup.exe").arg(QLatin1String(name), version);
        QTest::newRow(qPrintable(installer)) << deployDir() + QLatin1Char('/') + installer;
    }
}

void tst_WindowsBuild::signatures()
{
    QFETCH(QString, file);
    int exitCode = -1;
    const QByteArray report = output(osslsigncode,
        {QStringLiteral("verify"), QStringLiteral("-CAfile"),
            QStringLiteral(ZARVENOR_CODESIGN_TEST_CA), QStringLiteral("-in"), file},
        &exitCode);
    QVERIFY2(exitCode == 0, report.constData());
}

// The check means something: the same program does not verify under a CA that did not sign it.
void tst_WindowsBuild::signatureUnderAnotherCa()
{
    if (QStringLiteral(ZARVENOR_CODESIGN_TEST_CA).isEmpty())
        QSKIP("no ZARVENOR_CODESIGN_TEST_CA (see signatures)");
    int exitCode = 0;
    const QByteArray report = output(osslsigncode,
        {QStringLiteral("verify"), QStringLiteral("-CAfile"),
            QStringLiteral(ZARVENOR_TEST_DATA_DIR "/tls/ca.pem"), QStringLiteral("-in"),
            deployDir() + QStringLiteral("/ZarvenorLauncher/ZarvenorLauncher.exe")},
        &exitCode);
    QVERIFY2(exitCode != 0, report.constData());
}

QTEST_GUILESS_MAIN(tst_WindowsBuild)
#include "tst_windowsbuild.moc"

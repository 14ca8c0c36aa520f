// zarvenor-verify, run as the real executable: against the HTTPS fixture server a good site
// passes and each broken one fails at its step with the launcher's rule and message; offline,
// the same on a publication written by zarvenor-publish.

#include "envelopesigner.h"
#include "fixtureserver.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
// The expected texts in this file spell out 1.0.5 themselves, in the messages, the release line
// and the base URLs, so a change here needs the same change there.
const QString version = QStringLiteral("1.0.5");

// Outcome of one run of the executable. An exitCode still at -1 means that the process did not
// start, did not end in time or crashed; since the tests expect 0, 1 or 2, such a run can never
// pass for an expected result.
struct Run
{
    int exitCode = -1;
    QByteArray output; // standard output
    QByteArray errors; // standard error
};

// Runs the executable to its end and blocks the caller meanwhile, for at most two minutes. On a
// timeout the early return destroys the local QProcess, which kills the child, so a hung run does
// not outlive its test.
Run verify(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(ZARVENOR_VERIFY_EXE), arguments);
    Run run;
    // waitForFinished is also false when the program could not be started. A crash counts as no
    // result too, because exitCode() means nothing after one.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}

// The client that both the served site and the offline publication are made from. QMap orders it
// by path: cliente.exe, data/world.pak, mods/100% ação.txt, modules/core module.bin ("mods" before
// "modu"). The expected "file 2/4" or "file 4/4" follow that order, so a file added or renamed
// here shifts those numbers. The space, the percent sign and the accented letters are there to
// exercise the escaping of paths in URLs.
QMap<QString, QByteArray> clientFiles()
{
    QByteArray large(300000, Qt::Uninitialized);
    // Overwrites each uninitialised byte with a repeatable pattern: i = 1 gives 7919 >> 3 = 989,
    // stored as its low byte 221. The index has to be 64 bits wide, as the last product, 299999 *
    // 7919 = 2375692081, does not fit a 32-bit int.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 7919) >> 3);
    return {{QStringLiteral("cliente.exe"), "MZ client"}, {QStringLiteral("data/world.pak"), large},
        {QStringLiteral("modules/core module.bin"), "core"},
        {QStringLiteral("mods/100% ação.txt"), "mods"}};
}

// The failure block zarvenor-verify prints: the step's line, its rule and the launcher's
// message, each as a line of its own.
void checkFailure(const Run &run, const QString &step, const QString &rule, const QString &message)
{
    // The leading newline lets a search for "\n..." also match the very first line of the output,
    // so each expected text is tied to the start of a line.
    const QString output = u'\n' + QString::fromUtf8(run.output);
    // Exit code 1 stands for a failed check, as opposed to 2 for wrong arguments in usage_data. A
    // QVERIFY2 that fails here leaves only this helper, not the test function, which is why the
    // callers have nothing after the call.
    QVERIFY2(run.exitCode == 1, qPrintable(output + QString::fromUtf8(run.errors)));
    QVERIFY2(output.contains(QStringLiteral("\nfailed: %1").arg(step)), qPrintable(output));
    // An empty rule or message is not looked for; the row about two releases uses that. The rule
    // has to fill its line, while step and message are compared as beginnings, since ports and
    // system error texts may follow them.
    if (!rule.isEmpty())
        QVERIFY2(output.contains(QStringLiteral("\n  rule: %1\n").arg(rule)), qPrintable(output));
    if (!message.isEmpty())
        QVERIFY2(
            output.contains(QStringLiteral("\n  launcher: %1").arg(message)), qPrintable(output));
    QVERIFY2(!output.contains(QStringLiteral("ok: done")), qPrintable(output));
}
} // namespace

// Each test function prepares a good site or publication, damages one thing in it and compares
// what the executable says. The _data functions name the damage in a "defect" string, which the
// function of the same name turns into a change.
class tst_Verify : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void goodSitePasses();
    void brokenSite_data();
    void brokenSite();
    void publication_data();
    void publication();
    void usage_data();
    void usage();

private:
    QStringList liveArguments() const;

    // Held by pointer so that init() can make a new folder for each data row and cleanup() can
    // delete it.
    std::unique_ptr<QTemporaryDir> temp;
    QString otherPublicKey; // a public key whose private half signs nothing here
};

void tst_Verify::initTestCase()
{
    // A failure here stops the whole run, so a missing executable shows up once and not as a
    // failure of each row.
    QVERIFY(QFileInfo(QStringLiteral(ZARVENOR_VERIFY_EXE)).isExecutable());
    QVERIFY(QFileInfo(QStringLiteral(ZARVENOR_PUBLISH_EXE)).isExecutable());
}

// Qt Test calls this before each data row as well, so files changed for one row are gone in the
// next.
void tst_Verify::init()
{
    temp = std::make_unique<QTemporaryDir>();
    QVERIFY(temp->isValid());
    // The TLS server's key pair: an RSA key that the launchers do not hold.
    const QList<QSslCertificate> certificates
        = QSslCertificate::fromPath(QStringLiteral(ZARVENOR_TEST_DATA_DIR "/tls/server-cert.pem"));
    // fromPath gives an empty list when it can read no certificate, and first() must not be called
    // on one.
    QVERIFY(!certificates.isEmpty());
    otherPublicKey = temp->filePath(QStringLiteral("other-public.pem"));
    QVERIFY(writeFile(otherPublicKey, certificates.first().publicKey().toPem()));
}

void tst_Verify::cleanup()
{
    temp.reset();
}

// The position of the arguments matters: brokenSite() replaces the key path at index 1 and keeps
// just the first two entries to leave out --ca.
QStringList tst_Verify::liveArguments() const
{
    return {QStringLiteral("--public-key"), QStringLiteral(ZARVENOR_DEV_PUBLIC_KEY),
        QStringLiteral("--ca"), QStringLiteral(ZARVENOR_TEST_DATA_DIR "/tls/ca.pem")};
}

void tst_Verify::goodSitePasses()
{
    // Comes before the server is made, so that the test is skipped and not failed where the
    // fixture's TLS cannot be used.
    SKIP_WITHOUT_FIXTURE_TLS();
    FixtureServer server;
    QVERIFY2(server.listen(), qPrintable(server.errorString()));
    server.publishClient(version, clientFiles());

    const Run run = verify(liveArguments()
        << QStringLiteral("--site-host") << server.hostAndPort() << QStringLiteral("--all"));
    const QString output = QString::fromUtf8(run.output);
    QVERIFY2(run.exitCode == 0, qPrintable(output + QString::fromUtf8(run.errors)));
    QVERIFY2(output.contains(QStringLiteral("ok: version answer: signature verified with %1; "
                                            "the site announces client version 1.0.5\n")
                                 .arg(QStringLiteral(ZARVENOR_DEV_PUBLIC_KEY))),
        qPrintable(output));
    QVERIFY2(output.contains(
                 QStringLiteral("ok: file 3/4 \"mods/100% ação.txt\": 4 bytes, SHA-256 matches\n")),
        qPrintable(output));
    // endsWith also proves that nothing is printed after the closing line. The count of 4 of 4
    // depends on --all and on the size of clientFiles().
    QVERIFY2(output.endsWith("ok: done: release 1.0.5 passes every check launchers make (4 of 4 "
                             "files checked)\n"),
        qPrintable(output));
    // The launcher's own requests, then one GET per file.
    QCOMPARE(responseTypes(server.apiRequests()),
        QStringList({QStringLiteral("version"), QStringLiteral("manifest")}));
    // The tool has to introduce itself with the launcher's name and version, so the site sees the
    // request a launcher would send.
    QCOMPARE(server.apiRequests().first().header("User-Agent"),
        QByteArray("ZarvenorLauncher/" ZARVENOR_VERSION));
}

void tst_Verify::brokenSite_data()
{
    // brokenSite() picks its change by this string. A name that matches no branch leaves the site
    // good, and the row then fails on the exit code.
    QTest::addColumn<QString>("defect");
    QTest::addColumn<QString>("step"); // the beginning of the failure line after "failed: "
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("message"); // the beginning of the launcher's message

    QTest::newRow("base URL on another site host")
        << "other host"
        << "manifest: the manifest from https://127.0.0.1:"
        << "url.other-host"
        << "A URL de download assinada não é permitida.";
    // Fails already at the version answer, the first signed envelope to be checked, so the
    // manifest is not reached.
    QTest::newRow("signed with a key the launchers do not hold")
        << "other key"
        << "version answer: the envelope from https://127.0.0.1:"
        << "envelope.signature-invalid"
        << "A assinatura do manifesto é inválida.";
    // The inserted entry takes second place and raises the total from 4 to 5, hence "2/5".
    QTest::newRow("a listed file missing")
        << "missing file"
        << "file 2/5 \"data/missing.bin\": GET https://127.0.0.1:"
        << "file.download"
        << "Falha ao baixar data/missing.bin: ";
    QTest::newRow("a file whose digest differs")
        << "digest"
        << "file 2/4 \"data/world.pak\": GET https://127.0.0.1:"
        << "file.sha256"
        << "A validação SHA-256 falhou para data/world.pak.";
    QTest::newRow("a truncated manifest") << "truncated manifest"
                                          << "manifest: the envelope from https://127.0.0.1:"
                                          << "envelope.not-json-object"
                                          << "A API retornou um envelope JSON inválido.";
    QTest::newRow("a signature with one bit flipped")
        << "flipped bit"
        << "manifest: the envelope from https://127.0.0.1:"
        << "envelope.signature-invalid"
        << "A assinatura do manifesto é inválida.";
    // The body sent is " maintenance " with a space at each end; the expected message has none in
    // front of the word.
    QTest::newRow("an API in maintenance")
        << "http 503"
        << "version request: POST https://127.0.0.1:"
        << "reply.http-status"
        << "A API de atualização respondeu com HTTP 503: maintenance";
    QTest::newRow("the site's CA not given") << "no ca"
                                             << "version request: POST https://127.0.0.1:"
                                             << "reply.network-error"
                                             << "Não foi possível consultar a atualização: ";
    // Both envelopes carry valid signatures and only disagree with each other. No launcher rule or
    // message is expected for this, so both columns stay empty.
    QTest::newRow("version answer and manifest of two releases")
        << "two releases"
        << "manifest: the version answer announces 1.0.6, but the manifest is "
           "of 1.0.5"
        << QString() << QString();
}

void tst_Verify::brokenSite()
{
    QFETCH(QString, defect);
    QFETCH(QString, step);
    QFETCH(QString, rule);
    QFETCH(QString, message);
    SKIP_WITHOUT_FIXTURE_TLS();

    FixtureServer server;
    QVERIFY2(server.listen(), qPrintable(server.errorString()));
    // Begins with a complete good release; each branch below then changes one part of it. The
    // returned entries are kept so that a branch can alter the list and publish it again.
    QList<UpdaterService::ManifestFile> files = server.publishClient(version, clientFiles());
    const QByteArray payload = manifestPayload(version, server.clientBaseUrl(version), files);
    QStringList arguments = liveArguments();

    if (defect == QLatin1String("other host")) {
        server.publishRelease(version, files,
            {{QStringLiteral("baseUrl"),
                QStringLiteral("https://files.example/update/cliente/1.0.5/")}});
    } else if (defect == QLatin1String("other key")) {
        // Index 1 is the value after --public-key. The site itself stays as it was.
        arguments[1] = otherPublicKey;
    } else if (defect == QLatin1String("missing file")) {
        // Listed in the manifest without being handed to the server as a file, so the request for
        // it fails after the manifest has passed.
        files.insert(1, manifestFile(QStringLiteral("data/missing.bin"), "never served"));
        server.publishRelease(version, files);
    } else if (defect == QLatin1String("digest")) {
        // The same size, another content.
        files[1].sha256 = sha256Hex(QByteArray(files.at(1).size, 'x'));
        // Publishing again puts the wrong digest into a newly signed manifest. Without it the site
        // would still serve the good one, and the check would pass.
        server.publishRelease(version, files);
    } else if (defect == QLatin1String("truncated manifest")) {
        // Cutting 200 bytes off the end leaves the JSON object unclosed, so parsing fails before
        // any signature is looked at.
        server.setApiResponse(
            QStringLiteral("manifest"), FixtureResponse {200, makeEnvelope(payload).chopped(200)});
    } else if (defect == QLatin1String("flipped bit")) {
        EnvelopeOptions options;
        options.signature = signPayload(payload);
        // Flips bit 4 of byte 100 and keeps the length, so the envelope stays well formed and just
        // the signature check can fail.
        options.signature->data()[100] ^= 0x10;
        server.setApiResponse(
            QStringLiteral("manifest"), FixtureResponse::signedEnvelope(payload, options));
    } else if (defect == QLatin1String("http 503")) {
        server.setApiResponse(
            QStringLiteral("version"), FixtureResponse {503, R"({"error":" maintenance "})"});
    } else if (defect == QLatin1String("no ca")) {
        // Keeps --public-key and its value and drops --ca, so the server's certificate has no
        // known issuer.
        arguments = arguments.mid(0, 2);
    } else if (defect == QLatin1String("two releases")) {
        // Replaces the version answer alone; the manifest is still the one for 1.0.5.
        server.setApiResponse(QStringLiteral("version"),
            FixtureResponse::signedEnvelope(versionAnswer(QStringLiteral("1.0.6"))));
    }

    // With --all each listed file is checked, so a broken one cannot be passed over by a sample.
    const Run run = verify(arguments << QStringLiteral("--site-host") << server.hostAndPort()
                                     << QStringLiteral("--all"));
    checkFailure(run, step, rule, message);
}

void tst_Verify::publication_data()
{
    QTest::addColumn<QString>("defect");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("message");

    // The good case: publication() tests for "none" and expects success, so the other columns are
    // not used.
    QTest::newRow("as published") << "none" << QString() << QString() << QString();
    QTest::newRow("a client file changed after publishing")
        << "changed file"
        << "file 2/4 \"data/world.pak\": "
        << "file.sha256"
        << "A validação SHA-256 falhou para data/world.pak.";
    QTest::newRow("a listed file missing") << "missing file"
                                           << "file 4/4 \"modules/core module.bin\": "
                                           << "file.missing"
                                           << "Falha ao baixar modules/core module.bin: ";
    // The link leads to the original file, so content and size still match and only the kind of
    // file is wrong.
    QTest::newRow("a listed file replaced by a link") << "link"
                                                      << "file 1/4 \"cliente.exe\": "
                                                      << "file.not-regular"
                                                      << "Falha ao baixar cliente.exe: ";
    QTest::newRow("published for another site host")
        << "other host"
        << "manifest: the manifest from "
        << "url.other-host"
        << "A URL de download assinada não é permitida.";
    QTest::newRow("a truncated manifest.json") << "truncated manifest"
                                               << "manifest: the envelope from "
                                               << "envelope.not-json-object"
                                               << "A API retornou um envelope JSON inválido.";
}

void tst_Verify::publication()
{
    QFETCH(QString, defect);
    QFETCH(QString, step);
    QFETCH(QString, rule);
    QFETCH(QString, message);

    const QString client = temp->filePath(QStringLiteral("client"));
    const QString published = temp->filePath(QStringLiteral("published"));
    const QMap<QString, QByteArray> files = clientFiles();
    // The keys contain subfolders, so the client folder gets the same tree as the manifest paths.
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY(writeFile(client + u'/' + it.key(), it.value()));
    QProcess publish;
    // The base URL is only written into the publication; no server is started for this test, and
    // nothing has to listen on port 48600.
    publish.start(QStringLiteral(ZARVENOR_PUBLISH_EXE),
        {QStringLiteral("--client-dir"), client, QStringLiteral("--client-version"), version,
            QStringLiteral("--base-url"),
            QStringLiteral("https://127.0.0.1:48600/update/cliente/1.0.5/"),
            QStringLiteral("--private-key"), QStringLiteral(ZARVENOR_DEV_PRIVATE_KEY),
            QStringLiteral("--development"), QStringLiteral("--out"), published});
    QVERIFY(publish.waitForFinished(60000));
    QVERIFY2(publish.exitCode() == 0, publish.readAllStandardError().constData());

    // Has to agree with the host and port of the base URL above, or even the undamaged publication
    // is refused.
    QString siteHost = QStringLiteral("127.0.0.1:48600");
    // The damage comes after publishing. Done earlier, it would be hashed into the manifest as the
    // right content.
    if (defect == QLatin1String("changed file")) {
        // Again 300000 bytes, so the size still matches and the digest has to reveal the change.
        QVERIFY(writeFile(client + QStringLiteral("/data/world.pak"), QByteArray(300000, 'x')));
    } else if (defect == QLatin1String("missing file")) {
        QVERIFY(QFile::remove(client + QStringLiteral("/modules/core module.bin")));
    } else if (defect == QLatin1String("link")) {
        const QString outside = temp->filePath(QStringLiteral("outside.exe"));
        // Moves the real file out of the client folder and links to it from its old place. The row
        // is skipped where links cannot be made.
        QVERIFY(QFile::rename(client + QStringLiteral("/cliente.exe"), outside));
        if (!QFile::link(outside, client + QStringLiteral("/cliente.exe")))
            QSKIP("this file system cannot hold a symbolic link");
    } else if (defect == QLatin1String("other host")) {
        // Changes the host that is asked for, not the publication, which reaches the same mismatch
        // from the other side.
        siteHost = QStringLiteral("zarvenor.example");
    } else if (defect == QLatin1String("truncated manifest")) {
        const QString manifest = published + QStringLiteral("/manifest.json");
        QVERIFY(writeFile(manifest, readFile(manifest).chopped(10)));
    }

    // Passes neither --ca, as nothing is fetched over TLS, nor --all, and still the good run has
    // to report 4 of 4 files.
    const Run run = verify({QStringLiteral("--public-key"), QStringLiteral(ZARVENOR_DEV_PUBLIC_KEY),
        QStringLiteral("--site-host"), siteHost, QStringLiteral("--publication"), published,
        QStringLiteral("--client-dir"), client});
    if (defect == QLatin1String("none")) {
        const QString output = QString::fromUtf8(run.output);
        QVERIFY2(run.exitCode == 0, qPrintable(output + QString::fromUtf8(run.errors)));
        QVERIFY2(output.contains(QStringLiteral("ok: version.json: ")), qPrintable(output));
        QVERIFY2(output.endsWith("ok: done: release 1.0.5 passes every check launchers make (4 "
                                 "of 4 files checked)\n"),
            qPrintable(output));
        return;
    }
    checkFailure(run, step, rule, message);
}

void tst_Verify::usage_data()
{
    QTest::addColumn<QStringList>("arguments"); // after --public-key <dev key>
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said"); // on standard error, or on standard output for --help

    QTest::newRow("help") << QStringList {QStringLiteral("--help")} << 0
                          << QByteArray("--sample <n>");
    QTest::newRow("no site host") << QStringList() << 2 << QByteArray("--site-host is required");
    QTest::newRow("a URL for the site host")
        << QStringList {QStringLiteral("--site-host"), QStringLiteral("https://127.0.0.1/")} << 2
        << QByteArray("--site-host needs host or host:port");
    QTest::newRow("sample and all")
        << QStringList {QStringLiteral("--site-host"), QStringLiteral("127.0.0.1"),
               QStringLiteral("--sample"), QStringLiteral("3"), QStringLiteral("--all")}
        << 2 << QByteArray("exclude each other");
    // --public-key is then given twice, as usage() puts the development key first; the row expects
    // the complaint about the later value. The file is PEM, but holds a certificate and not a bare
    // public key.
    QTest::newRow("a certificate as the public key")
        << QStringList {QStringLiteral("--site-host"), QStringLiteral("127.0.0.1"),
               QStringLiteral("--public-key"),
               QStringLiteral(ZARVENOR_TEST_DATA_DIR "/tls/server-cert.pem")}
        << 2 << QByteArray("holds no PEM RSA public key");
    // The folder "." exists, so the missing partner option is what has to be reported.
    QTest::newRow("publication without its client folder") << QStringList {
        QStringLiteral("--site-host"), QStringLiteral("127.0.0.1"), QStringLiteral("--publication"),
        QStringLiteral(".")} << 2 << QByteArray("--publication and --client-dir go together");
}

void tst_Verify::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);

    // No server is started here: these runs have to end while the arguments are being read.
    const Run run = verify(
        QStringList {QStringLiteral("--public-key"), QStringLiteral(ZARVENOR_DEV_PUBLIC_KEY)}
        + arguments);
    // Compared first, so that a run that never finished shows as -1 and not as a missing text.
    QCOMPARE(run.exitCode, exitCode);
    // Help ends with 0 and goes to standard output; a usage error goes to standard error.
    const QByteArray text = exitCode == 0 ? run.output : run.errors;
    QVERIFY2(text.contains(said), text.constData());
}

// Makes a QCoreApplication without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(tst_Verify)
#include "tst_verify.moc"

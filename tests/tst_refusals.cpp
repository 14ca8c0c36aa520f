// The refusal codes of the protocol library: the launcher's sentence of every code, and the
// code and English detail that each kind of check gives for what it refuses.

#include "envelope.h"
#include "envelopesigner.h"
#include "manifestformat.h"
#include "manifestrules.h"
#include "refusals.h"
#include "versionanswer.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace Protocol;

namespace {
// The host and port that updaterApiUrl() receives in codeAndDetail(). baseUrl below repeats them,
// so the manifests built here name the expected host unless a row overrides "baseUrl". Change the
// two together.
const QString siteHost = QStringLiteral("127.0.0.1:48600");
const QString baseUrl = QStringLiteral("https://127.0.0.1:48600/update/cliente/1.0/");

// The sentence the launcher shows for each code, by code name.
const QHash<QString, QString> &expectedSentences()
{
    // Built once, on the first call, and shared by reference afterwards. The keys are the texts
    // that codeName() returns, so renaming a code there means renaming it here.
    static const QHash<QString, QString> sentences = [] {
        // Several codes share one sentence, for instance the envelope's API version, algorithm and
        // key id. The sentence alone therefore cannot tell which check refused, which is why
        // codeAndDetail() compares code names instead.
        const QString invalidEnvelope = QStringLiteral("A API retornou um envelope JSON inválido.");
        const QString versionOrKey
            = QStringLiteral("Versão ou chave do manifesto não reconhecida.");
        const QString noSignature = QStringLiteral("O manifesto não contém assinatura válida.");
        const QString versionAnswer = QStringLiteral("A resposta rápida de versão é inválida.");
        const QString unsafe = QStringLiteral("O manifesto contém um caminho inseguro.");
        const QString launcher
            = QStringLiteral("O manifesto tentou modificar arquivos do launcher.");
        const QString policy = QStringLiteral("Política de atualização não suportada.");
        const QString url = QStringLiteral("A URL de download assinada não é permitida.");
        const QString invalidFile = QStringLiteral("Arquivo inválido no manifesto.");
        QHash<QString, QString> table {
            {QStringLiteral("envelope.not-json-object"), invalidEnvelope},
            {QStringLiteral("envelope.api-version"), versionOrKey},
            {QStringLiteral("envelope.signature-algorithm"), versionOrKey},
            {QStringLiteral("envelope.public-key-id"), versionOrKey},
            {QStringLiteral("envelope.payload-not-base64"), noSignature},
            {QStringLiteral("envelope.signature-not-base64"), noSignature},
            {QStringLiteral("envelope.key-not-found"),
                QStringLiteral("A chave pública do launcher não foi encontrada.")},
            {QStringLiteral("envelope.key-not-pem"),
                QStringLiteral("A chave pública incorporada não é válida.")},
            {QStringLiteral("envelope.key-not-decodable"),
                QStringLiteral("Não foi possível decodificar a chave pública.")},
            {QStringLiteral("envelope.key-info-not-recognised"),
                QStringLiteral("Formato da chave pública não reconhecido.")},
            {QStringLiteral("envelope.key-not-importable"),
                QStringLiteral("Não foi possível importar a chave pública RSA.")},
            {QStringLiteral("envelope.signature-invalid"),
                QStringLiteral("A assinatura do manifesto é inválida.")},
            {QStringLiteral("envelope.payload-not-json-object"),
                QStringLiteral("O conteúdo assinado do manifesto é inválido.")},
            {QStringLiteral("version-answer.api-version"), versionAnswer},
            {QStringLiteral("version-answer.response-type"), versionAnswer},
            {QStringLiteral("version-answer.client-version"), versionAnswer},
            {QStringLiteral("path.outside-client-directory"),
                QStringLiteral("O caminho do manifesto escapa da pasta do cliente.")},
            {QStringLiteral("manifest.api-version"), policy},
            {QStringLiteral("manifest.response-type"), policy},
            {QStringLiteral("manifest.client-version"), policy},
            {QStringLiteral("manifest.hash-algorithm"), policy},
            {QStringLiteral("manifest.keep-unknown-files"), policy},
            {QStringLiteral("manifest.base-url"), url},
            {QStringLiteral("manifest.file-count"),
                QStringLiteral("Quantidade de arquivos no manifesto é inválida.")},
            {QStringLiteral("manifest.entry-not-object"),
                QStringLiteral("Entrada inválida no manifesto.")},
            // The rows of the enumeration give an entry's path the rule path.empty.
            {QStringLiteral("manifest.entry-path"), unsafe},
            {QStringLiteral("manifest.entry-size"), invalidFile},
            {QStringLiteral("manifest.entry-digest"), invalidFile},
            {QStringLiteral("manifest.entry-duplicate"), invalidFile},
        };
        // "path.outside-client-directory" is not in this list because it has a sentence of its own
        // above. insert() replaces an existing key without notice, so a rule named in two lists
        // would keep the later sentence.
        for (const char *rule :
            {"empty", "rooted", "not-relative", "control-character", "lone-surrogate", "backslash",
                "colon", "empty-segment", "dot-segment", "dot-dot-segment", "segment-too-long",
                "final-dot-or-blank", "device-name", "short-name"})
            table.insert(QStringLiteral("path.") + QLatin1String(rule), unsafe);
        // These rules protect the launcher's own files, so they take the sentence about modifying
        // the launcher and not the one about unsafe paths.
        for (const char *rule : {"launcher-executable", "plugin-folder", "translation-folder",
                 "state-file", "backup-file"})
            table.insert(QStringLiteral("path.") + QLatin1String(rule), launcher);
        // "dot-segment" is both a path rule and a URL rule. The prefix keeps them apart:
        // "path.dot-segment" gives the unsafe path sentence, "url.dot-segment" the download URL
        // one.
        for (const char *rule :
            {"invalid", "not-https", "other-host", "dot-segment", "outside-prefix"})
            table.insert(QStringLiteral("url.") + QLatin1String(rule), url);
        return table;
    }();
    return sentences;
}

// One row per value of `Code`, from 0 up to the first value that has no name.
template <typename Code>
void addSentenceRows(const char *document)
{
    // Relies on the enumeration being contiguous from 0 and on codeName() returning an empty
    // string past its end. A gap in the values, or a value without a name, would end the loop
    // early and leave the later codes without rows.
    for (int value = 0;; ++value) {
        const Code code = static_cast<Code>(value);
        const QString name = codeName(code);
        if (name.isEmpty())
            break;
        // A code missing from the table gets the placeholder as its expected sentence, so its row
        // fails until somebody adds the real one. The reverse goes unnoticed: a table key that
        // matches no code produces no row. The path code matters only to the manifest rows, where
        // "manifest.entry-path" then expects the sentence of path.empty.
        QTest::newRow(qPrintable(name))
            << QString::fromLatin1(document) << value << int(PathCode::Empty)
            << expectedSentences().value(name, QStringLiteral("(no sentence expected)"));
    }
}

// Starts from a two-file manifest at baseUrl and changes only the members in `overrides`, so a
// row's refusal can be traced to the member it names. The result is the bare payload without an
// envelope, which is what the manifest check reads.
QByteArray manifestWith(const QJsonObject &overrides, const QStringList &omit = {})
{
    return manifestPayload(QStringLiteral("1.0"), baseUrl,
        {manifestFile(QStringLiteral("cliente.exe"), "MZ"),
            manifestFile(QStringLiteral("data/a.pak"), "a")},
        overrides, omit);
}

// Replaces the whole "files" member, so the two default files are gone and an index in a detail,
// such as files[1], counts the entries given here.
QByteArray manifestWithEntries(const QJsonArray &files)
{
    return manifestWith(QJsonObject {{QStringLiteral("files"), files}});
}

// The defaults agree with each other: one byte, and the digest of the one-byte content "a". Size
// and digest are QJsonValue so that a row can pass a value of the wrong kind or beyond the range
// of int.
QJsonObject entry(const QString &path, const QJsonValue &size = 1,
    const QJsonValue &sha256 = QString::fromLatin1(sha256Hex("a")))
{
    return QJsonObject {{QStringLiteral("path"), path}, {QStringLiteral("size"), size},
        {QStringLiteral("sha256"), sha256}};
}
} // namespace

// Two independent data-driven tests; Qt Test fills each table from the matching _data slot and
// runs the test once per row. launcherSentence() goes from a code to the Portuguese sentence
// without running a check, while codeAndDetail() feeds refused input to the real checks and looks
// at the code and English detail that come back. A new code needs a sentence in
// expectedSentences() for the first, and a row of its own for the second.
class tst_Refusals : public QObject
{
    Q_OBJECT

private slots:
    void launcherSentence_data();
    void launcherSentence();
    void codeAndDetail_data();
    void codeAndDetail();
};

void tst_Refusals::launcherSentence_data()
{
    // The codes belong to five different enumerations but travel as int, so this column tells
    // launcherSentence() which type to cast back to.
    QTest::addColumn<QString>("document");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("pathCode"); // the path rule of a manifest entry's path
    QTest::addColumn<QString>("sentence");

    // The texts given here must match the comparisons in launcherSentence(). One that matches none
    // of them falls into its last branch and is read as a manifest code.
    addSentenceRows<EnvelopeCode>("envelope");
    addSentenceRows<VersionAnswerCode>("version answer");
    addSentenceRows<PathCode>("path");
    addSentenceRows<UrlCode>("url");
    addSentenceRows<ManifestCode>("manifest");
    // An entry's path takes the sentence of its path rule.
    for (const PathCode pathCode :
        {PathCode::ControlCharacter, PathCode::PluginFolder, PathCode::OutsideClientDirectory}) {
        // The three rules stand for the three sentences a path can get: control-character the
        // unsafe path, plugin-folder the launcher's files, outside-client-directory the escape
        // from the client folder.
        QTest::addRow("manifest.entry-path of %s", qPrintable(codeName(pathCode)))
            << QStringLiteral("manifest") << int(ManifestCode::EntryPath) << int(pathCode)
            << expectedSentences().value(codeName(pathCode));
    }
}

void tst_Refusals::launcherSentence()
{
    QFETCH(QString, document);
    QFETCH(int, code);
    QFETCH(int, pathCode);
    QFETCH(QString, sentence);

    QString actual;
    if (document == QLatin1String("envelope")) {
        actual = launcherMessage(static_cast<EnvelopeCode>(code));
    } else if (document == QLatin1String("version answer")) {
        actual = launcherMessage(static_cast<VersionAnswerCode>(code));
    } else if (document == QLatin1String("path")) {
        actual = launcherMessage(static_cast<PathCode>(code));
    } else if (document == QLatin1String("url")) {
        actual = launcherMessage(static_cast<UrlCode>(code));
    } else {
        // A manifest code alone does not settle the sentence: for EntryPath it depends on the path
        // rule too, so the message is asked of a whole refusal with both codes set.
        ManifestRefusal refusal;
        refusal.code = static_cast<ManifestCode>(code);
        refusal.pathCode = static_cast<PathCode>(pathCode);
        actual = launcherMessage(refusal);
    }
    QCOMPARE(actual, sentence);
}

// Each row expects one refusal. The inputs mostly differ from an acceptable document in a single
// point, so that an earlier check does not refuse them first with another code.
void tst_Refusals::codeAndDetail_data()
{
    QTest::addColumn<QString>("check"); // envelope, version answer, manifest, path, base URL
    QTest::addColumn<QByteArray>("input"); // envelope body, payload, path or URL (UTF-8)
    QTest::addColumn<QString>("code"); // the most precise code's name
    QTest::addColumn<QString>("detail"); // a part of the detail

    const QString envelope = QStringLiteral("envelope");
    const QByteArray answer = versionAnswer(QStringLiteral("1.0"));
    // Options that replace a single envelope member and leave the others as makeEnvelope() writes
    // them.
    const auto replacing = [](const char *member, const QJsonValue &value) {
        EnvelopeOptions options;
        options.replace = QJsonObject {{QLatin1String(member), value}};
        return options;
    };
    // The 40 in the detail is the length kept by left(40); change both together.
    QTest::newRow("envelope cut short")
        << envelope << makeEnvelope(answer).left(40) << "envelope.not-json-object"
        << "the 40-byte body is not JSON";
    // The text "2" must not pass for the number 2: the JSON type counts as well as the value.
    QTest::newRow("envelope apiVersion as a string")
        << envelope << makeEnvelope(answer, replacing("apiVersion", QStringLiteral("2")))
        << "envelope.api-version"
        << "\"apiVersion\" is \"2\", not the number 2";
    QTest::newRow("envelope algorithm in lower case")
        << envelope
        << makeEnvelope(answer, replacing("signatureAlgorithm", QStringLiteral("rsa-sha256")))
        << "envelope.signature-algorithm"
        << "\"signatureAlgorithm\" is \"rsa-sha256\"";
    QTest::newRow("envelope of another key id")
        << envelope << makeEnvelope(answer, replacing("publicKeyId", QStringLiteral("other")))
        << "envelope.public-key-id"
        << "\"publicKeyId\" is \"other\"";
    // A missing member has no code of its own; it shares the one for a payload that is not base64,
    // and only the detail tells the two apart.
    EnvelopeOptions withoutPayload;
    withoutPayload.omit = QStringList {QStringLiteral("signedPayload")};
    QTest::newRow("payload missing")
        << envelope << makeEnvelope(answer, withoutPayload) << "envelope.payload-not-base64"
        << "\"signedPayload\" is missing";
    // Without the blank this would be eight valid base64 characters. A decoder that skips foreign
    // characters, as QByteArray's does by default, would let it through, so the row pins the
    // strict reading.
    QTest::newRow("signature with a blank")
        << envelope << makeEnvelope(answer, replacing("signature", QStringLiteral("AAAA AAAA")))
        << "envelope.signature-not-base64"
        << "\"signature\" is not standard base64";
    // The envelope is well formed but signed with the test TLS server's key, while codeAndDetail()
    // verifies with the development public key. Only the signature check can refuse it.
    EnvelopeOptions otherKey;
    otherKey.privateKeyPath = QStringLiteral(ZARVENOR_TEST_DATA_DIR "/tls/server-key.pem");
    QTest::newRow("signed by another key")
        << envelope << makeEnvelope(answer, otherKey) << "envelope.signature-invalid"
        << "does not verify over the";
    // Signed with the default key, so the signature holds and the refusal comes from the payload's
    // content.
    QTest::newRow("signed payload an array")
        << envelope << makeEnvelope("[1]") << "envelope.payload-not-json-object"
        << "its top level is an array";

    const QString version = QStringLiteral("version answer");
    QTest::newRow("version answer of api 3")
        << version
        << QByteArray(R"({"apiVersion":3,"clientVersion":"1.0","responseType":"version"})")
        << "version-answer.api-version"
        << "\"apiVersion\" is 3";
    // There is no "responseType" here, yet the code is the one for the response type; the detail
    // shows that the listed file is the reason.
    QTest::newRow("version answer with files listed")
        << version << QByteArray(R"({"apiVersion":2,"clientVersion":"1.0","files":[{}]})")
        << "version-answer.response-type"
        << "\"files\" is an array of 1 elements";
    QTest::newRow("version answer beginning with a letter")
        << version << versionAnswer(QStringLiteral("v1.0")) << "version-answer.client-version"
        << "\"clientVersion\" is \"v1.0\"";

    const QString manifest = QStringLiteral("manifest");
    QTest::newRow("manifest hash in lower case")
        << manifest << manifestWith({{QStringLiteral("hashAlgorithm"), QStringLiteral("sha-256")}})
        << "manifest.hash-algorithm"
        << "\"hashAlgorithm\" is \"sha-256\"";
    QTest::newRow("manifest keeping no unknown files")
        << manifest << manifestWith({{QStringLiteral("keepUnknownFiles"), false}})
        << "manifest.keep-unknown-files"
        << "\"keepUnknownFiles\" is false";
    // Scheme and path prefix are acceptable, only the host differs. The expected name is the URL
    // rule's, not "manifest.base-url", because codeName() of a manifest refusal gives the most
    // precise code.
    QTest::newRow("manifest base URL on another host")
        << manifest
        << manifestWith(
               {{QStringLiteral("baseUrl"), QStringLiteral("https://cdn.example/update/cliente/")}})
        << "url.other-host"
        << "\"baseUrl\": \"https://cdn.example/update/cliente/\" is on the host";
    QTest::newRow("manifest without files")
        << manifest << manifestWithEntries({}) << "manifest.file-count"
        << "\"files\" is an array of 0 elements";
    // The first entry is valid, so the check reaches index 1 and the detail has to name that
    // position.
    QTest::newRow("manifest entry a number")
        << manifest << manifestWithEntries({entry(QStringLiteral("a")), 7})
        << "manifest.entry-not-object"
        << "files[1] is 7, not an object";
    QTest::newRow("manifest entry naming the plug-in folder")
        << manifest << manifestWithEntries({entry(QStringLiteral("plugins/x.dll"))})
        << "path.plugin-folder"
        << "files[0] \"plugins/x.dll\": it lies in the launcher's plug-in";
    // 20 GiB is 20 × 1024³ = 21474836480 bytes, so this size is one byte over the limit. A double
    // still holds it exactly.
    QTest::newRow("manifest entry over 20 GiB")
        << manifest << manifestWithEntries({entry(QStringLiteral("a"), 21474836481.0)})
        << "manifest.entry-size"
        << "files[0] \"a\": its \"size\" 21474836481 is outside";
    QTest::newRow("manifest entry digest short")
        << manifest << manifestWithEntries({entry(QStringLiteral("a"), 1, QStringLiteral("ab"))})
        << "manifest.entry-digest"
        << "its \"sha256\" \"ab\" is not 64";
    // The leading "a" shifts the pair, so the detail must name the true positions: files[2]
    // repeats files[1].
    QTest::newRow("manifest entry repeated")
        << manifest
        << manifestWithEntries(
               {entry(QStringLiteral("a")), entry(QStringLiteral("b")), entry(QStringLiteral("b"))})
        << "manifest.entry-duplicate"
        << "files[2] \"b\": files[1] has the same path";

    const QString path = QStringLiteral("path");
    // Indexes count from 0: "data/" takes 0 to 4, "a" is 5 and the line feed 6.
    QTest::newRow("path with a line feed")
        << path << QByteArray("data/a\nb") << "path.control-character"
        << "control character U+000a at index 6";
    QTest::newRow("path with a dot-dot segment")
        << path << QByteArray("a/../b") << "path.dot-dot-segment"
        << "a \"..\" segment";
    // Neither the extension nor the parent folder makes the name acceptable, since Windows can
    // open "aux.txt" as the AUX device.
    QTest::newRow("path with a device name")
        << path << QByteArray("data/aux.txt") << "path.device-name"
        << "its segment \"aux.txt\" is a name that Windows opens as a device";
    QTest::newRow("path of the state file")
        << path << QByteArray(".zarvenor-launcher-state.json") << "path.state-file"
        << "the launcher's state file";
    // A lone "." names the client directory itself, which is not below it, so this row expects the
    // directory rule and not path.dot-segment.
    QTest::newRow("path dot") << path << QByteArray(".") << "path.outside-client-directory"
                              << "does not lie below the client directory";

    const QString url = QStringLiteral("base URL");
    QTest::newRow("base URL over http")
        << url << QByteArray("http://127.0.0.1/update/cliente/") << "url.not-https"
        << "the scheme \"http\"";
    // The path stops one segment short of the required prefix; https keeps the scheme rule from
    // refusing it first.
    QTest::newRow("base URL outside the prefix")
        << url << QByteArray("https://127.0.0.1/update/") << "url.outside-prefix"
        << "does not begin with \"/update/cliente/\"";
}

void tst_Refusals::codeAndDetail()
{
    QFETCH(QString, check);
    QFETCH(QByteArray, input);
    QFETCH(QString, code);
    QFETCH(QString, detail);

    // The path rules are judged against a client directory, so every row gets an empty one of its
    // own, removed when the row ends.
    QTemporaryDir client;
    QVERIFY(client.isValid());
    // Only the version answer and manifest branches use this object. For a path or a URL, which is
    // not JSON, parsing simply yields an empty one.
    const QJsonObject object = QJsonDocument::fromJson(input).object();
    bool accepted = true;
    QString name;
    QString actualDetail;
    if (check == QLatin1String("envelope")) {
        QJsonObject payload;
        EnvelopeRefusal refusal;
        accepted = verifyEnvelope(
            QByteArray(input), QStringLiteral(ZARVENOR_DEV_PUBLIC_KEY), payload, refusal);
        name = codeName(refusal.code);
        actualDetail = refusal.detail;
    } else if (check == QLatin1String("version answer")) {
        QString clientVersion;
        VersionAnswerRefusal refusal;
        accepted = readVersionAnswer(object, clientVersion, refusal);
        name = codeName(refusal.code);
        actualDetail = refusal.detail;
    } else if (check == QLatin1String("manifest")) {
        // Binds the client directory, so that readManifest() can check an entry's path without
        // knowing where the client lies. The captured reference stays valid because `client`
        // outlives the call.
        const PathCheck checkPath = [&client](const QString &path, PathRefusal &refusal) {
            return ManifestRules::checkManifestPath(path, client.path(), refusal);
        };
        QUrl storedBaseUrl;
        QString clientVersion;
        QList<ManifestFile> files;
        ManifestRefusal refusal;
        accepted = readManifest(QJsonObject(object), ManifestRules::updaterApiUrl(siteHost),
            checkPath, storedBaseUrl, clientVersion, files, refusal);
        // Takes the whole refusal, not refusal.code: a path or URL rule inside the manifest is
        // then named itself, such as "path.plugin-folder" instead of "manifest.entry-path".
        name = codeName(refusal);
        actualDetail = refusal.detail;
    } else if (check == QLatin1String("path")) {
        PathRefusal refusal;
        accepted
            = ManifestRules::checkManifestPath(QString::fromUtf8(input), client.path(), refusal);
        name = codeName(refusal.code);
        actualDetail = refusal.detail;
    } else {
        UrlRefusal refusal;
        // The URL is judged against the API address built from siteHost, the same reference that
        // the manifest branch hands to readManifest().
        accepted = ManifestRules::checkDownloadBaseUrl(
            QUrl(QString::fromUtf8(input), QUrl::TolerantMode),
            ManifestRules::updaterApiUrl(siteHost), refusal);
        name = codeName(refusal.code);
        actualDetail = refusal.detail;
    }
    // Checked first, because the code and detail mean something only after a refusal.
    QVERIFY(!accepted);
    QCOMPARE(name, code);
    // A row holds just the telling part of the detail, so wording around it may change; on a
    // failure the whole detail is printed.
    QVERIFY2(actualDetail.contains(detail), qPrintable(actualDetail));
}

// Only a QCoreApplication is created, so these tests need no display.
QTEST_GUILESS_MAIN(tst_Refusals)
#include "tst_refusals.moc"

// The signed envelope of the updater API and the RSA-SHA256 check behind it.

#include "envelopesigner.h"
#include "signature.h"
#include "updaterservice.h"
#include "updaterservicetestaccess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {
// These texts are compared in full with what the updater reports, so a change of wording there
// must be repeated here. Each one stands for a different stage of refusal, which lets a row prove
// where an envelope was stopped and not just that it was.
const QString invalidEnvelope = QStringLiteral("A API retornou um envelope JSON inválido.");
const QString unknownVersionOrKey = QStringLiteral("Versão ou chave do manifesto não reconhecida.");
const QString noValidSignature = QStringLiteral("O manifesto não contém assinatura válida.");
const QString keyNotFound = QStringLiteral("A chave pública do launcher não foi encontrada.");
// The key messages follow the stages of loading: no PEM armour, a body that does not decode, DER
// of another shape, and a key the RSA import refuses.
const QString keyNotPem = QStringLiteral("A chave pública incorporada não é válida.");
const QString keyNotDecodable = QStringLiteral("Não foi possível decodificar a chave pública.");
const QString keyFormatUnknown = QStringLiteral("Formato da chave pública não reconhecido.");
const QString keyNotImportable = QStringLiteral("Não foi possível importar a chave pública RSA.");
const QString signatureInvalid = QStringLiteral("A assinatura do manifesto é inválida.");
const QString invalidSignedContent = QStringLiteral("O conteúdo assinado do manifesto é inválido.");

// The signature covers these 65 bytes exactly, so even a blank or a different member order would
// need a new signature. The tampering tests look for the text 1.4.0 in it.
const QByteArray samplePayload
    = R"({"apiVersion":2,"clientVersion":"1.4.0","responseType":"version"})";

// A missing file ends the whole run through qFatal, since QVERIFY cannot be used in a function
// that returns a value.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

QByteArray devPublicKey()
{
    return readFile(QStringLiteral(ZARVENOR_DEV_PUBLIC_KEY));
}

// PEM armour around `der`, 64 base64 characters a line.
QByteArray pem(const char *label, const QByteArray &der)
{
    const QByteArray base64 = der.toBase64();
    QByteArray text = QByteArray("-----BEGIN ") + label + "-----\n";
    for (qsizetype i = 0; i < base64.size(); i += 64)
        text += base64.mid(i, 64) + '\n';
    return text + "-----END " + label + "-----\n";
}

// The DER inside the development public key's armour.
QByteArray devPublicKeyDer()
{
    QByteArray body;
    // Joining the lines without their breaks leaves one run of base64, and dropping those that
    // start with dashes removes the armour.
    for (const QByteArray &line : devPublicKey().split('\n')) {
        if (!line.startsWith("-----"))
            body += line;
    }
    return QByteArray::fromBase64(body);
}

// Breaks base64 as PEM does, with a newline after the last line too. The 88 characters of the
// sample payload become lines of 64 and 24.
QByteArray wrapped(const QByteArray &base64)
{
    QByteArray text;
    for (qsizetype i = 0; i < base64.size(); i += 64)
        text += base64.mid(i, 64) + '\n';
    return text;
}

EnvelopeOptions replacing(const QJsonObject &members)
{
    EnvelopeOptions options;
    options.replace = members;
    return options;
}

// Serialises the object as it is at the time of the call, so a changed envelope must be passed
// through here again.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
} // namespace

// Most cases are rows in a _data slot, which Qt Test runs one by one through the slot of the same
// name. The envelope rows go through UpdaterService with the key from its resource, while the key
// rows call verifyRsaSha256Signature directly, because there the key itself is what varies.
class tst_SignedEnvelope : public QObject
{
    Q_OBJECT

private slots:
    void verifySignedEnvelope_data();
    void verifySignedEnvelope();
    void openSslCommandLineSignature();
    void keyText_data();
    void keyText();
    void nullErrorPointer();
};

// Rows follow the order of the checks: JSON shape, version and key fields, base64 members, key
// resource, signature, and last the signed content. Apart from the rows that are accepted, each
// one is built to break a single thing so that its message can have one cause.
void tst_SignedEnvelope::verifySignedEnvelope_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("keyResourcePresent");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::addColumn<QJsonObject>("payload");

    const QJsonObject sampleObject = QJsonDocument::fromJson(samplePayload).object();
    const QByteArray valid = makeEnvelope(samplePayload);
    const QByteArray signature = signPayload(samplePayload);
    // 384 bytes is the length of a 3072-bit RSA signature. The rows below cut it at 383 and flip a
    // bit in byte 200, so they depend on it. A failure here leaves the function before any row is
    // added.
    QCOMPARE(signature.size(), 384);

    QTest::newRow("valid envelope") << valid << true << QString() << sampleObject;
    // Members outside signedPayload are not covered by the signature. The outer clientVersion of
    // 9.9 must therefore not reach the result, which still holds the signed 1.4.0.
    QTest::newRow("further envelope members are ignored") << makeEnvelope(samplePayload,
        replacing({{QStringLiteral("comment"), QStringLiteral("x")},
            {QStringLiteral("clientVersion"), QStringLiteral("9.9")},
            {QStringLiteral("files"), QJsonArray {1, 2}}}))
                                                          << true << QString() << sampleObject;
    // JSON has one number type, so 2.0 equals 2. The 2.5 row below is its counterpart: truncating
    // to an integer would wrongly let that one through.
    QTest::newRow("apiVersion 2.0")
        << makeEnvelope(samplePayload, replacing({{QStringLiteral("apiVersion"), 2.0}})) << true
        << QString() << sampleObject;

    QTest::newRow("not JSON") << QByteArray("<html>ok</html>") << true << invalidEnvelope
                              << QJsonObject();
    QTest::newRow("empty body") << QByteArray() << true << invalidEnvelope << QJsonObject();
    // The array holds a complete valid envelope, so its top-level type is the sole reason for
    // refusal.
    QTest::newRow("top level is an array")
        << QByteArray("[" + valid + "]") << true << invalidEnvelope << QJsonObject();
    QTest::newRow("envelope cut short")
        << valid.left(valid.size() - 1) << true << invalidEnvelope << QJsonObject();

    // Changes one member and keeps the sample payload, so a row made with it fails because of that
    // member.
    const auto withMember = [&](const char *name, const QJsonValue &value) {
        return makeEnvelope(samplePayload, replacing({{QLatin1String(name), value}}));
    };
    // Leaves the member out altogether, which is a different case from an empty or wrongly typed
    // value.
    const auto without = [&](const char *name) {
        EnvelopeOptions options;
        options.omit = QStringList {QLatin1String(name)};
        return makeEnvelope(samplePayload, options);
    };
    QTest::newRow("apiVersion a string holding 2") << withMember("apiVersion", QStringLiteral("2"))
                                                   << true << unknownVersionOrKey << QJsonObject();
    QTest::newRow("apiVersion 3") << withMember("apiVersion", 3) << true << unknownVersionOrKey
                                  << QJsonObject();
    QTest::newRow("apiVersion 2.5")
        << withMember("apiVersion", 2.5) << true << unknownVersionOrKey << QJsonObject();
    QTest::newRow("apiVersion missing")
        << without("apiVersion") << true << unknownVersionOrKey << QJsonObject();
    QTest::newRow("signatureAlgorithm in lower case")
        << withMember("signatureAlgorithm", QStringLiteral("rsa-sha256")) << true
        << unknownVersionOrKey << QJsonObject();
    QTest::newRow("signatureAlgorithm missing")
        << without("signatureAlgorithm") << true << unknownVersionOrKey << QJsonObject();
    // The signature still matches the loaded key here. The id alone must be enough to refuse the
    // envelope.
    QTest::newRow("publicKeyId of another key")
        << withMember("publicKeyId", QStringLiteral("zarvenor-launcher-2025-01")) << true
        << unknownVersionOrKey << QJsonObject();
    QTest::newRow("publicKeyId a number")
        << withMember("publicKeyId", 2026) << true << unknownVersionOrKey << QJsonObject();

    QTest::newRow("signedPayload missing")
        << without("signedPayload") << true << noValidSignature << QJsonObject();
    QTest::newRow("signature missing")
        << without("signature") << true << noValidSignature << QJsonObject();
    QTest::newRow("signedPayload empty")
        << withMember("signedPayload", QString()) << true << noValidSignature << QJsonObject();
    QTest::newRow("signedPayload not a string")
        << withMember("signedPayload", QJsonObject {}) << true << noValidSignature << QJsonObject();
    // A lenient decoder, such as QByteArray::fromBase64 with its default options, skips the line
    // breaks and gets the signed bytes back. This row and the next two hold the updater to strict
    // base64.
    QTest::newRow("signedPayload wrapped over lines")
        << withMember("signedPayload", QString::fromLatin1(wrapped(samplePayload.toBase64())))
        << true << noValidSignature << QJsonObject();
    QTest::newRow("signature wrapped over lines")
        << withMember("signature", QString::fromLatin1(wrapped(signature.toBase64()))) << true
        << noValidSignature << QJsonObject();
    QTest::newRow("signature with a blank")
        << withMember("signature", QString::fromLatin1(" " + signature.toBase64())) << true
        << noValidSignature << QJsonObject();
    // This alphabet writes - and _ where the standard one has + and /. A signature whose base64
    // held neither + nor / would look the same in both, and the row would then test nothing.
    QTest::newRow("signature in the URL-safe alphabet")
        << withMember(
               "signature", QString::fromLatin1(signature.toBase64(QByteArray::Base64UrlEncoding)))
        << true << noValidSignature << QJsonObject();
    // The text is 8 characters long, a multiple of four, so a check of the length alone would not
    // catch the misplaced padding.
    QTest::newRow("signedPayload with padding in the middle")
        << withMember("signedPayload", QStringLiteral("eyJh=Q==")) << true << noValidSignature
        << QJsonObject();

    // The envelope is the valid one; the false flag makes the test unload the key resource before
    // the call.
    QTest::newRow("key resource missing") << valid << false << keyNotFound << QJsonObject();

    // One digit changes, so the payload is still well-formed JSON of the same length and the
    // signature check is what has to notice.
    const QByteArray tamperedPayload = QByteArray(samplePayload).replace("1.4.0", "1.4.1");
    {
        EnvelopeOptions options;
        // Signs the untouched payload while the envelope carries the changed one.
        options.signedBytes = samplePayload;
        QTest::newRow("tamperedPayload")
            << makeEnvelope(tamperedPayload, options) << true << signatureInvalid << QJsonObject();
    }
    {
        EnvelopeOptions options;
        options.signature = signature.left(383);
        QTest::newRow("signatureOneByteShort")
            << makeEnvelope(samplePayload, options) << true << signatureInvalid << QJsonObject();
        // Appending a char adds a real zero byte and gives 385 bytes. The options object is
        // reused, and this assignment replaces the short signature of the row before.
        options.signature = signature + '\0';
        QTest::newRow("signatureOneByteLong")
            << makeEnvelope(samplePayload, options) << true << signatureInvalid << QJsonObject();
        // Works on a copy and keeps the length at 384, so a length check cannot find the change.
        // The XOR yields an int, hence the cast back to char.
        QByteArray flipped = signature;
        flipped[200] = char(flipped.at(200) ^ 0x01);
        options.signature = flipped;
        QTest::newRow("signatureOneBitFlipped")
            << makeEnvelope(samplePayload, options) << true << signatureInvalid << QJsonObject();
    }
    {
        EnvelopeOptions options;
        // The signature is sound for this payload but was made with a private key that does not
        // belong to the public key the service loads.
        options.privateKeyPath = QStringLiteral(ZARVENOR_TEST_DATA_DIR "/tls/server-key.pem");
        QTest::newRow("signed by another key")
            << makeEnvelope(samplePayload, options) << true << signatureInvalid << QJsonObject();
    }

    // These last payloads are properly signed, so they pass the signature check and are refused
    // for what they contain: the signed content must be a JSON object.
    QTest::newRow("signed payload is an array")
        << makeEnvelope(QByteArray("[" + samplePayload + "]")) << true << invalidSignedContent
        << QJsonObject();
    QTest::newRow("signed payload is not JSON")
        << makeEnvelope("clientVersion=1.4.0") << true << invalidSignedContent << QJsonObject();
    QTest::newRow("signed payload is a string")
        << makeEnvelope("\"1.4.0\"") << true << invalidSignedContent << QJsonObject();
}

void tst_SignedEnvelope::verifySignedEnvelope()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, keyResourcePresent);
    QFETCH(QString, message);
    QFETCH(QJsonObject, payload);

    // Unregisters the compiled-in resource for the whole process, not just for the service created
    // below.
    if (!keyResourcePresent)
        Q_CLEANUP_RESOURCE(zarvenor_testconfig_security);
    // The guard also runs when a failed QCOMPARE or QVERIFY returns early. Without it the key
    // would stay unloaded and later rows would fail with keyNotFound.
    const auto restoreResource = qScopeGuard([keyResourcePresent] {
        if (!keyResourcePresent)
            Q_INIT_RESOURCE(zarvenor_testconfig_security);
    });

    UpdaterService service;
    // Marker values show which output was written. On success the error text must keep its marker,
    // and on failure the result must keep its own, so a caller never receives part of a refused
    // payload.
    const QJsonObject untouched {{QStringLiteral("untouched"), true}};
    QJsonObject result = untouched;
    QString error = QStringLiteral("untouched");
    const bool ok = UpdaterServiceTestAccess::verifySignedEnvelope(service, body, result, error);

    if (message.isEmpty()) {
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(result, payload);
        QCOMPARE(error, QStringLiteral("untouched"));
    } else {
        QVERIFY(!ok);
        QCOMPARE(error, message);
        QCOMPARE(result, untouched);
    }
}

// The signature format is the standard one: what the plain openssl command line makes verifies.
void tst_SignedEnvelope::openSslCommandLineSignature()
{
#if defined(Q_OS_WIN)
    // QSKIP returns from the test, so on Windows the rest is compiled but not run.
    QSKIP("needs the openssl command line, which Windows lacks (tests/wine/tst_signer.cpp compares "
          "the Windows signer with it byte for byte instead)");
#endif
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString payloadPath = dir.filePath(QStringLiteral("payload.json"));
    const QString signaturePath = dir.filePath(QStringLiteral("payload.sig"));
    {
        // The inner scope closes the file, which flushes it to disk before openssl reads it.
        QFile file(payloadPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(samplePayload);
    }

    // Gives back standard output, or an empty array with a warning if the program cannot start,
    // takes longer than 30 seconds, crashes or exits with an error code.
    const auto openssl = [](const QStringList &arguments) {
        QProcess process;
        process.start(QStringLiteral("openssl"), arguments);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            qWarning("openssl %s: %s", qPrintable(arguments.join(QLatin1Char(' '))),
                process.readAllStandardError().constData());
            return QByteArray();
        }
        return process.readAllStandardOutput();
    };
    // The result is not looked at here. If signing fails there is no signature file, the base64
    // call fails in turn, and the size check below reports it.
    openssl({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"),
        devPrivateKeyPath(), QStringLiteral("-out"), signaturePath, payloadPath});
    const QByteArray signatureBase64 = openssl(
        {QStringLiteral("base64"), QStringLiteral("-A"), QStringLiteral("-in"), signaturePath});
    // 384 bytes make 128 groups of three, or 512 characters without padding. The -A option puts
    // them on one line with no newline, which would have made it 513.
    QCOMPARE(signatureBase64.size(), 512);

    // Built by hand and not with makeEnvelope, so the accepted signature owes nothing to the
    // test's own signer.
    QJsonObject envelope {
        {QStringLiteral("apiVersion"), 2},
        {QStringLiteral("signatureAlgorithm"), QStringLiteral("RSA-SHA256")},
        {QStringLiteral("publicKeyId"), QStringLiteral("zarvenor-launcher-2026-01")},
        {QStringLiteral("signedPayload"), QString::fromLatin1(samplePayload.toBase64())},
        {QStringLiteral("signature"), QString::fromLatin1(signatureBase64)},
    };

    UpdaterService service;
    QJsonObject payload;
    QString error;
    QVERIFY2(
        UpdaterServiceTestAccess::verifySignedEnvelope(service, compact(envelope), payload, error),
        qPrintable(error));
    QCOMPARE(payload.value(QStringLiteral("clientVersion")).toString(), QStringLiteral("1.4.0"));

    QByteArray tamperedPayload = samplePayload;
    // Turns 1.4.0 into 2.4.0 inside the signed bytes.
    tamperedPayload[tamperedPayload.indexOf("1.4.0")] = '2';
    // insert overwrites the existing member, while the signature made for the earlier payload
    // stays in place.
    envelope.insert(
        QStringLiteral("signedPayload"), QString::fromLatin1(tamperedPayload.toBase64()));
    QVERIFY(!UpdaterServiceTestAccess::verifySignedEnvelope(
        service, compact(envelope), payload, error));
    QCOMPARE(error, signatureInvalid);
}

void tst_SignedEnvelope::keyText_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("message"); // empty: the signature verifies

    const QByteArray der = devPublicKeyDer();
    // The 422 bytes are a 24-byte SubjectPublicKeyInfo header followed by a 398-byte RSAPublicKey.
    // The PKCS #1 row below cuts at byte 24 and would not hold for a key with another header
    // length.
    QCOMPARE(der.size(), 422);

    QTest::newRow("development key") << devPublicKey() << QString();
    // Carriage returns are accepted in the key text, unlike the line breaks in the envelope's
    // base64 members.
    QTest::newRow("development key with CRLF line ends")
        << QByteArray(devPublicKey()).replace("\n", "\r\n") << QString();

    // The first three keys have no BEGIN line and are refused before any decoding, even though two
    // of them carry the right key data.
    QTest::newRow("empty key") << QByteArray() << keyNotPem;
    QTest::newRow("base64 without armour") << der.toBase64() << keyNotPem;
    QTest::newRow("raw DER") << der << keyNotPem;
    // The asterisk is not a base64 character. Decoding must fail on it and not skip over it.
    QTest::newRow("armour with a bad base64 body")
        << QByteArray("-----BEGIN PUBLIC KEY-----\nMIIB*ojANBgkq\n-----END PUBLIC KEY-----\n")
        << keyNotDecodable;
    // The replacement needs the end line to match exactly. If the key file wrote it differently,
    // the text would stay whole and the signature would verify.
    QTest::newRow("armour without its end line")
        << QByteArray(devPublicKey()).replace("-----END PUBLIC KEY-----\n", "") << keyNotDecodable;
    QTest::newRow("armour with an empty body")
        << QByteArray("-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n") << keyNotDecodable;

    // The body is correct base64, but its first byte is 0x68 where a DER sequence begins with
    // 0x30.
    QTest::newRow("armour around text that is not DER")
        << pem("PUBLIC KEY", "hello, world") << keyFormatUnknown;
    // The same key as a PKCS #1 RSAPublicKey: the SubjectPublicKeyInfo without its header.
    QTest::newRow("PKCS #1 RSA public key")
        << pem("RSA PUBLIC KEY", der.mid(24)) << keyFormatUnknown;

    // SubjectPublicKeyInfo { AlgorithmIdentifier { OID 1.2.3 }, BIT STRING { 01 } }
    QTest::newRow("key info of an unknown algorithm")
        << pem("PUBLIC KEY", QByteArray::fromHex("300a300406022a0303020001")) << keyNotImportable;
    // rsaEncryption, but the bit string holds no RSAPublicKey.
    QTest::newRow("RSA key info without a key") << pem(
        "PUBLIC KEY", QByteArray::fromHex("3016300d06092a864886f70d0101010500030500deadbeef"))
                                                << keyNotImportable;

    // This key and the Ed25519 one are well-formed SubjectPublicKeyInfo, so the expected message
    // is that of a failed signature check and not of a failed import.
    QTest::newRow("EC P-256 key") << QByteArray(
        "-----BEGIN PUBLIC KEY-----\n"
        "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEV7HNEaX0u+8kgp7qQDz8ZeH75N31\n"
        "YX5ln1o5bFlf3BownO8dIMFj/h3Wb19/aW0W0iqJB82wQZpiaKeg/qU+xg==\n"
        "-----END PUBLIC KEY-----\n")
                                  << signatureInvalid;
    QTest::newRow("Ed25519 key") << QByteArray(
        "-----BEGIN PUBLIC KEY-----\n"
        "MCowBQYDK2VwAyEAFIes857kvswyZYP5oCCNICr1zJ2FFuWpqtHDwdrV+EA=\n"
        "-----END PUBLIC KEY-----\n")
                                 << signatureInvalid;
    // The certificate and the private key have armour and a body that decodes, so it is the
    // structure of their DER that gets them refused.
    QTest::newRow("certificate instead of a key")
        << readFile(QStringLiteral(ZARVENOR_TEST_DATA_DIR "/tls/ca.pem")) << keyFormatUnknown;
    QTest::newRow("private key instead of the public key")
        << readFile(devPrivateKeyPath()) << keyFormatUnknown;
}

void tst_SignedEnvelope::keyText()
{
    QFETCH(QByteArray, key);
    QFETCH(QString, message);

    // Payload and signature are a matching pair in each row, which leaves the key text as the one
    // thing that can make verification fail.
    const QByteArray signature = signPayload(samplePayload);
    QString error = QStringLiteral("untouched");
    const bool ok = verifyRsaSha256Signature(samplePayload, signature, key, &error);
    if (message.isEmpty()) {
        QVERIFY2(ok, qPrintable(error));
        // A successful check must leave the caller's error text alone.
        QCOMPARE(error, QStringLiteral("untouched"));
    } else {
        QVERIFY(!ok);
        QCOMPARE(error, message);
    }
}

// Passes a null error pointer on success, on a failed signature and on an unusable key, since the
// two failures have a message to report and must not write it through the pointer.
void tst_SignedEnvelope::nullErrorPointer()
{
    const QByteArray signature = signPayload(samplePayload);
    QVERIFY(verifyRsaSha256Signature(samplePayload, signature, devPublicKey(), nullptr));
    // The added blank would not change the meaning of the JSON, but the signature covers bytes, so
    // 66 of them no longer match.
    QVERIFY(!verifyRsaSha256Signature(samplePayload + ' ', signature, devPublicKey(), nullptr));
    QVERIFY(!verifyRsaSha256Signature(samplePayload, signature, "not a key", nullptr));
}

// Runs the tests under a QCoreApplication without a GUI. The .moc include after it is needed
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_SignedEnvelope)
#include "tst_signedenvelope.moc"

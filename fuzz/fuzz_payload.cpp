// The payload behind the signature: every input that is a JSON object is signed with the
// development key, so that it passes the envelope and reaches the version answer and the
// manifest rules. One RSA-3072 signature per input is most of the cost, so an input that is
// no JSON object is refused before signing (and kept out of the corpus): behind a valid
// signature it could only reach the envelope's "O conteúdo assinado do manifesto é inválido.",
// which the unit tests of the envelope cover.

#include "envelopesigner.h"
#include "fuzzsupport.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
unsigned long long signedInputs = 0;

void reportSignedInputs()
{
    std::fprintf(stderr, "stat::signed_inputs: %llu\n", signedInputs);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startFuzzApplication(argc, argv);
    std::atexit(reportSignedInputs);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The test site host is 127.0.0.1, so "https://127.0.0.1/update/cliente/" is the download
    // location the manifest rules accept; the client directory is only compared, never touched.
    static UpdaterService service;
    UpdaterServiceTestAccess::setClientDirectory(service, QStringLiteral("/srv/zarvenor/client"));

    const QByteArray payload(reinterpret_cast<const char *>(data), qsizetype(size));
    QJsonParseError parseError;
    if (!QJsonDocument::fromJson(payload, &parseError).isObject()
        || parseError.error != QJsonParseError::NoError)
        return -1;
    ++signedInputs;
    judgeReplyBody(service, makeEnvelope(payload));
    return 0;
}

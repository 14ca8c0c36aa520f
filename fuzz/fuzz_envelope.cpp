// The signed envelope as the updater API's whole reply body: JSON of any shape, any header,
// any base64 in "signedPayload" and "signature", checked against the compiled-in key.

#include "fuzzsupport.h"

#include <QJsonObject>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startFuzzApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static UpdaterService service;
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));

    QJsonObject payload;
    QString error;
    if (!UpdaterServiceTestAccess::verifySignedEnvelope(service, body, payload, error)
        && error.isEmpty())
        propertyViolated("envelope refused without a message");
    judgeReplyBody(service, body);
    return 0;
}

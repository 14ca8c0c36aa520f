#include "versionanswer.h"

#include "envelope.h"
#include "manifestrules.h"
#include "protocol.h"

#include <QJsonArray>
#include <QJsonValue>

namespace Protocol {

QByteArray updaterRequestBody(bool requestManifest, const QString &launcherVersion)
{
    QJsonObject body;
    body.insert(Member::apiVersion, apiVersion);
    body.insert(Member::platform, platform);
    body.insert(Member::launcherVersion, launcherVersion);
    body.insert(Member::responseType, requestManifest ? manifestResponse : versionResponse);
    return compactJson(body);
}

bool readVersionAnswer(const QJsonObject &payload, QString &clientVersion)
{
    const QString version = payload.value(Member::clientVersion).toString();
    const QString responseType = payload.value(Member::responseType).toString();
    const QJsonValue files = payload.value(Member::files);
    const bool emptyFilesForm
        = responseType.isEmpty() && files.isArray() && files.toArray().isEmpty();

    const bool valid = payload.value(Member::apiVersion).toInt() == apiVersion
        && (responseType == versionResponse || emptyFilesForm)
        && ManifestRules::isValidClientVersion(version);
    if (valid)
        clientVersion = version;
    return valid;
}

QByteArray versionAnswerPayload(const QString &clientVersion)
{
    QJsonObject answer;
    answer.insert(Member::apiVersion, apiVersion);
    answer.insert(Member::clientVersion, clientVersion);
    answer.insert(Member::responseType, versionResponse);
    return compactJson(answer);
}

} // namespace Protocol

/*
 * Writes the updater request and both writes and reads the short version answer, as compact JSON
 * with the member names and version constants shared by both directions. The reader takes an
 * already parsed object, checks it member by member and stops at the first failure, so a refusal
 * names one member only. Its output is assigned after the last check.
 */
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
    // QJsonObject keeps its members sorted by key, so the order of these inserts has no effect on
    // the bytes produced.
    body.insert(Member::apiVersion, apiVersion);
    body.insert(Member::platform, platform);
    body.insert(Member::launcherVersion, launcherVersion);
    body.insert(Member::responseType, requestManifest ? manifestResponse : versionResponse);
    return compactJson(body);
}

bool readVersionAnswer(
    const QJsonObject &payload, QString &clientVersion, VersionAnswerRefusal &refusal)
{
    const QJsonValue version = payload.value(Member::clientVersion);
    const QJsonValue responseType = payload.value(Member::responseType);
    const QJsonValue files = payload.value(Member::files);
    const QString type = responseType.toString();
    // toString() gives an empty string for a missing or non-string member, so both count as empty
    // here. isArray() is needed because toArray() turns a missing "files" into an empty array,
    // which would then pass.
    const bool emptyFilesForm = type.isEmpty() && files.isArray() && files.toArray().isEmpty();

    const QJsonValue answerVersion = payload.value(Member::apiVersion);
    // toInt() gives 0 for a missing member, for the string "2" and for 2.5, so all of these are
    // refused; 2.0 is read as 2.
    if (answerVersion.toInt() != apiVersion) {
        refusal = {VersionAnswerCode::ApiVersion,
            QStringLiteral("version answer member \"apiVersion\" is %1, not the number %2")
                .arg(jsonValueText(answerVersion), QString::number(apiVersion))};
        return false;
    }
    if (type != versionResponse && !emptyFilesForm) {
        // Both texts go into one arg() call, which fills the markers in a single pass: a "%2"
        // inside the received value stays as it is.
        refusal = {VersionAnswerCode::ResponseType,
            QStringLiteral("version answer member \"responseType\" is %1 and \"files\" is %2: "
                           "\"version\" is needed, or no \"responseType\" with an empty "
                           "\"files\" array")
                .arg(jsonValueText(responseType), jsonValueText(files))};
        return false;
    }
    if (!ManifestRules::isValidClientVersion(version.toString())) {
        refusal = {VersionAnswerCode::ClientVersion,
            QStringLiteral("version answer member \"clientVersion\" is %1, which does not match "
                           "the version pattern %2")
                .arg(jsonValueText(version), ManifestRules::versionPattern())};
        return false;
    }
    clientVersion = version.toString();
    return true;
}

QByteArray versionAnswerPayload(const QString &clientVersion)
{
    // `clientVersion` is written unchecked; readVersionAnswer accepts the result only if it
    // matches the version pattern.
    QJsonObject answer;
    answer.insert(Member::apiVersion, apiVersion);
    answer.insert(Member::clientVersion, clientVersion);
    answer.insert(Member::responseType, versionResponse);
    return compactJson(answer);
}

} // namespace Protocol

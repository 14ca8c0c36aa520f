#pragma once

#include "refusals.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The exchange with the updater API apart from the manifest: the request the launcher posts
// and the short version answer. Every function is reentrant.
namespace Protocol {

// The request body, compact with its members in key order:
// {"apiVersion":2,"launcherVersion":..,"platform":"windows-x64","responseType":..} with
// "responseType" "manifest" when `requestManifest` is true, else "version".
QByteArray updaterRequestBody(bool requestManifest, const QString &launcherVersion);

// A version answer payload, in this order: "apiVersion" read as an integer is apiVersion;
// "responseType" is "version" exactly, or empty while "files" is an empty array;
// "clientVersion" matches the version pattern. On true `clientVersion` holds it; on false it
// is untouched and `refusal` says which member fails.
bool readVersionAnswer(
    const QJsonObject &payload, QString &clientVersion, VersionAnswerRefusal &refusal);

// {"apiVersion":2,"clientVersion":..,"responseType":"version"}, compact.
QByteArray versionAnswerPayload(const QString &clientVersion);

} // namespace Protocol

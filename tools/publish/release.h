#pragma once

#include "clientscan.h"

#include <QByteArray>
#include <QList>
#include <QString>

class RsaSigner;

// The documents the updater API serves for one client version. Each payload is compact JSON
// with its members in key order; each envelope is the signed form the launcher verifies.
namespace Release {

inline constexpr char manifestFileName[] = "manifest.json";
inline constexpr char versionFileName[] = "version.json";
inline constexpr char publicKeyId[] = "zarvenor-launcher-2026-01";

// {"apiVersion":2,"baseUrl":..,"clientVersion":..,"files":[{"path","sha256","size"}..],
//  "hashAlgorithm":"SHA-256","keepUnknownFiles":true,"responseType":"manifest"}.
// `digests` holds one 64-character lower-case digest per file, in the order of `files`.
QByteArray manifestPayload(const QString &clientVersion, const QString &baseUrl,
    const QList<ClientFile> &files, const QList<QByteArray> &digests);
// {"apiVersion":2,"clientVersion":..,"responseType":"version"}.
QByteArray versionPayload(const QString &clientVersion);

// {"apiVersion":2,"publicKeyId":..,"signature":..,"signatureAlgorithm":"RSA-SHA256",
//  "signedPayload":..}: both byte strings in standard base64 without line breaks.
// Empty, with the reason in `error`, when signing fails.
QByteArray signedEnvelope(const QByteArray &payload, const RsaSigner &signer, QString &error);

} // namespace Release

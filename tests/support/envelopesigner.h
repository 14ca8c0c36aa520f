#pragma once

#include "envelope.h"
#include "updaterservice.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Server-side signing for tests: builds the payloads and signed envelopes that the updater API
// sends, with the development private key (ZARVENOR_DEV_PRIVATE_KEY) unless told otherwise.
// Every function is reentrant. The standard documents are the protocol library's own writers
// (protocol/), the ones the publisher uses; these helpers add the defects tests need.

// Path of the development private key (3072-bit RSA, PEM) whose public half test builds embed.
QString devPrivateKeyPath();

// RSASSA-PKCS1-v1_5 / SHA-256 signature of `payload` (the same bytes as
// `openssl dgst -sha256 -sign key.pem`), 384 raw bytes for the development key.
// Empty when the key cannot be read or the signing fails (a warning says why).
QByteArray signPayload(
    const QByteArray &payload, const QString &privateKeyPath = devPrivateKeyPath());

// Lower-case hexadecimal SHA-256 of `bytes` (64 characters).
QByteArray sha256Hex(const QByteArray &bytes);

// Changes to the standard envelope, for building defective ones. Applied in this order:
// the five standard members are made, `replace` overwrites or adds members (any JSON type),
// then the names in `omit` are removed.
struct EnvelopeOptions
{
    QJsonObject replace;
    QStringList omit;
    // The signature is made over these bytes instead of the payload ("signature for other bytes").
    std::optional<QByteArray> signedBytes;
    // Raw signature bytes put in "signature" as they are (e.g. 383 bytes); no signing happens.
    std::optional<QByteArray> signature;
    QString privateKeyPath = devPrivateKeyPath();
};

// The compact envelope the updater API answers with:
// {"apiVersion":2,"publicKeyId":"zarvenor-launcher-2026-01","signature":<base64>,
//  "signatureAlgorithm":"RSA-SHA256","signedPayload":<base64 of payload>}
// Base64 is standard, without line breaks.
QByteArray makeEnvelope(const QByteArray &payload, const EnvelopeOptions &options = {});

// signPayload() with the development key as the protocol's signer, for Protocol::writeEnvelope.
Protocol::Signer devSigner();

// Version answer payload: {"apiVersion":2,"clientVersion":<version>,"responseType":"version"}.
QByteArray versionAnswer(const QString &version);

// One manifest entry for `content` stored at `path`: its size and lower-case SHA-256.
UpdaterService::ManifestFile manifestFile(const QString &path, const QByteArray &content);

// The "files" array of a manifest: [{"path":..,"sha256":..,"size":..}, ...] in list order.
QJsonArray manifestFilesArray(const QList<UpdaterService::ManifestFile> &files);

// Manifest payload: {"apiVersion":2,"baseUrl":<baseUrl>,"clientVersion":<version>,
// "files":[...],"hashAlgorithm":"SHA-256","keepUnknownFiles":true,"responseType":"manifest"}.
// `overrides` replaces or adds members (any JSON type, e.g. "files" as a hand-made array);
// the names in `omit` are then removed.
QByteArray manifestPayload(const QString &version, const QString &baseUrl,
    const QList<UpdaterService::ManifestFile> &files, const QJsonObject &overrides = {},
    const QStringList &omit = {});

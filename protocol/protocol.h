#pragma once

#include <QString>
#include <QtGlobal>

// The constants of the updater protocol, each written once: what the launcher sends, what the
// updater API answers and what the publisher writes for it. Every other file of the protocol
// library, the update service, the publisher, the development server and the tests name them
// from here.
namespace Protocol {

using namespace Qt::StringLiterals;

// Format version of the request, the envelope, the version answer and the manifest.
inline constexpr int apiVersion = 2;
// The one key pair of a build: the envelope's "publicKeyId" must name it exactly.
inline constexpr QLatin1String publicKeyId = "zarvenor-launcher-2026-01"_L1;
// RSASSA-PKCS1-v1_5 with SHA-256 over the payload bytes.
inline constexpr QLatin1String signatureAlgorithm = "RSA-SHA256"_L1;
// The digest every manifest entry carries.
inline constexpr QLatin1String hashAlgorithm = "SHA-256"_L1;
// The platform the launcher asks for.
inline constexpr QLatin1String platform = "windows-x64"_L1;

// "responseType" of a request and of its answer.
inline constexpr QLatin1String versionResponse = "version"_L1;
inline constexpr QLatin1String manifestResponse = "manifest"_L1;

// Path of the updater API on the site host.
inline constexpr QLatin1String apiPath = "/update/api/updater.php"_L1;
// Path prefix under which every download must lie; the final '/' is part of it.
inline constexpr QLatin1String downloadPathPrefix = "/update/cliente/"_L1;

// Most entries that a manifest may list.
inline constexpr qsizetype maxFileCount = 100000;
// Largest size of one file in bytes (20 GiB).
inline constexpr qint64 maxFileSize = 21474836480;
// Largest signed envelope the updater API may send, in bytes (25 MiB).
inline constexpr qint64 maxEnvelopeSize = 26214400;

// The files of one published release, as the publisher writes them and the updater API serves
// them: the signed manifest and the signed version answer.
inline constexpr QLatin1String manifestFileName = "manifest.json"_L1;
inline constexpr QLatin1String versionFileName = "version.json"_L1;

// JSON member names. Qt's JSON writer emits an object's members sorted by these names.
namespace Member {
// request, envelope, version answer and manifest
inline constexpr QLatin1String apiVersion = "apiVersion"_L1;
// request, version answer and manifest
inline constexpr QLatin1String responseType = "responseType"_L1;
// request
inline constexpr QLatin1String platform = "platform"_L1;
inline constexpr QLatin1String launcherVersion = "launcherVersion"_L1;
// envelope
inline constexpr QLatin1String signatureAlgorithm = "signatureAlgorithm"_L1;
inline constexpr QLatin1String publicKeyId = "publicKeyId"_L1;
inline constexpr QLatin1String signedPayload = "signedPayload"_L1;
inline constexpr QLatin1String signature = "signature"_L1;
// version answer and manifest
inline constexpr QLatin1String clientVersion = "clientVersion"_L1;
inline constexpr QLatin1String files = "files"_L1;
// manifest
inline constexpr QLatin1String hashAlgorithm = "hashAlgorithm"_L1;
inline constexpr QLatin1String keepUnknownFiles = "keepUnknownFiles"_L1;
inline constexpr QLatin1String baseUrl = "baseUrl"_L1;
// manifest entry
inline constexpr QLatin1String path = "path"_L1;
inline constexpr QLatin1String size = "size"_L1;
inline constexpr QLatin1String sha256 = "sha256"_L1;
} // namespace Member

} // namespace Protocol

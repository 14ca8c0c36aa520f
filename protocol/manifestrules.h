#pragma once

#include "refusals.h"

#include <QString>
#include <QUrl>

// The launcher's rules for what a signed manifest may say, as pure functions of their inputs:
// no file is touched and no service is needed. The manifest reader (manifestformat.h) applies
// them to every manifest the update service receives; the publisher (tools/publish) applies
// the same functions to a client folder before it signs anything, and the development server
// to what it serves, so that all sides refuse exactly the same things. The limits they use are
// in protocol.h.
//
// Every function is reentrant and may be called from any thread. A refusal gives its code and
// an English detail (refusals.h, where the launcher's sentence of each code is).
namespace ManifestRules {

// The version pattern every client version must match.
QString versionPattern();
bool isValidClientVersion(const QString &version);

// The updater API address for a site host ("host" or "host:port"), parsed as the service
// parses it.
QUrl updaterApiUrl(const QString &siteHost);

// The text every contained path begins with: the client directory in clean '/' form with
// exactly one final '/', also at a root ("/" stays "/", "C:/" stays "C:/").
QString clientDirectoryPrefix(const QString &clientDirectory);

// The manifest path rules for one entry: a plain, clean, relative path inside
// `clientDirectory` (an absolute folder path) that names none of the launcher's own files
// (its executable, "ZarvenorLauncher.exe" everywhere and the executable of the platform it
// runs on, its plug-in and translation folders, state file and backup files). Every segment
// is one that a client folder can hold as written: no control character or lone surrogate,
// at most 255 bytes in UTF-8, no final dot or blank, no device name, no 8.3 short name at the
// top; apart from the native executable the rules are the same on every platform. `path` is
// the text exactly as the manifest writes it. Checked in this order: the form, the launcher's
// files, the containment (whose sentences are "O manifesto contém um caminho inseguro.",
// "O manifesto tentou modificar arquivos do launcher." and "O caminho do manifesto escapa da
// pasta do cliente."). On false `refusal` says which rule.
bool checkManifestPath(
    const QString &path, const QString &clientDirectory, Protocol::PathRefusal &refusal);

// The download location rule, in this order: `baseUrl` is valid, https, on the host of
// `updaterApiUrl` (fully decoded, case-insensitive; the port is not compared), its fully
// decoded path has no "." or ".." segment (so none percent-encoded either) and begins with
// Protocol::downloadPathPrefix, and so does the folder its files resolve into (its path up
// to the last '/' as written, then decoded). Port, user information, query and fragment are
// ignored.
bool checkDownloadBaseUrl(
    const QUrl &baseUrl, const QUrl &updaterApiUrl, Protocol::UrlRefusal &refusal);

// The same rules for the address of one file resolved against an accepted `baseUrl`: it
// must lie on the base URL's host, below the same prefix, without dot segments.
bool checkFileAddress(const QUrl &address, const QUrl &baseUrl, Protocol::UrlRefusal &refusal);

} // namespace ManifestRules

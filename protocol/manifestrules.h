#pragma once

#include <QString>
#include <QUrl>

// The launcher's rules for what a signed manifest may say, as pure functions of their inputs:
// no file is touched and no service is needed. The manifest reader (manifestformat.h) applies
// them to every manifest the update service receives; the publisher (tools/publish) applies
// the same functions to a client folder before it signs anything, and the development server
// to what it serves, so that all sides refuse exactly the same things. The limits they use are
// in protocol.h.
//
// Every function is reentrant and may be called from any thread. Refusals are reported as the
// launcher's own Portuguese sentence.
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
// (its executable, plug-in and translation folders, state file and backup files). Every
// segment is one that Windows reads as written: no control character or lone surrogate, no
// final dot or blank, no device name, no 8.3 short name at the top; the rules are the same on
// every platform. `path` is the text exactly as the manifest writes it. Checked in this order:
// the form, the launcher's files, the containment. On false `error` holds one of
// "O manifesto contém um caminho inseguro.", "O manifesto tentou modificar arquivos do
// launcher." or "O caminho do manifesto escapa da pasta do cliente.".
bool checkManifestPath(const QString &path, const QString &clientDirectory, QString &error);

// The download location rule: `baseUrl` is valid, https, on the host of `updaterApiUrl`
// (fully decoded, case-insensitive; the port is not compared) and its fully decoded path
// begins with Protocol::downloadPathPrefix. Port, user information, query and fragment are ignored.
bool isAllowedDownloadBaseUrl(const QUrl &baseUrl, const QUrl &updaterApiUrl);

} // namespace ManifestRules

#pragma once

#include <QString>
#include <QUrl>

// The measured programs of bench_compare, each run in a process of its own so that its peak
// resident memory is its own. Each prints one line of "name=value" figures (seconds) on
// standard output and returns 0, or returns non-zero after a line on standard error.

// One update check of UpdaterService against the updater API on `siteHost` ("127.0.0.1:port")
// for `clientDir`: the full check (manifest, verification, downloads) or, with `fast`, the
// version request first; `downloadAhead` >= 0 sets the download setting. Prints total, verify
// (the verification phase), download (the download phase) and its split into big (the file
// `bigPath`) and small (all others).
int runServiceCheck(const QString &siteHost, const QString &clientDir, bool fast,
    const QString &bigPath, int downloadAhead = -1);

// The network stack alone: every path of `listFile` (one a line) fetched from `baseUrl` one
// after another with the request settings and the read buffer of the update service, the
// body read into one reused buffer and discarded. Prints total, big and small.
int runBareQtDownload(const QUrl &baseUrl, const QString &listFile, const QString &bigPath);

struct BareSaveOptions
{
    bool writeBack = true; // the update service's early write-back every 8 MiB
    bool hash = false; // SHA-256 of every written block, as the update service computes it
};

// The network stack and Qt's atomic save alone, what installing a file takes at least: as
// runBareQtDownload, but each body gathered in 1 MiB blocks, written into a QSaveFile beside
// its target under `targetDir` (folders made as needed, direct-write fallback off, unbuffered,
// as the update service does) and committed. No backup, no state file, and no hashing unless
// `options` asks for it (for measuring by hand what the digest costs). Prints total, big and
// small.
int runBareQtSave(const QUrl &baseUrl, const QString &listFile, const QString &bigPath,
    const QString &targetDir, BareSaveOptions options);

// The fast path's network stack alone: one POST of `body` to `url` with the update service's
// request settings (the same TLS configuration and headers), the answer read. With
// `stateFile`, also what the fast path must do besides: the answer's signature verified and
// the state file written again through QSaveFile, with nothing of the service around them.
// Prints total.
int runBareQtPost(const QUrl &url, const QByteArray &body, const QString &stateFile);

#pragma once

#include "manifestformat.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <cstdio>

// The launcher's whole check of a release, as an operator's command that explains itself:
// the version answer and the manifest, both envelopes verified with the public key the
// launchers hold, every manifest rule applied, then files fetched (or read) and checked for
// size and SHA-256. Each passed step prints an "ok: <step>: ..." line; the first failure
// prints "failed: <step>: <English explanation>", the rule that failed and the sentence a
// launcher shows, and ends the check. Main thread only; the network steps wait in a local
// event loop.
class SiteCheck
{
public:
    struct Options
    {
        QString publicKeyPath; // PEM public key the shipped launchers hold
        QString siteHost; // "host" or "host:port", as the launchers are built with
        QSslConfiguration tls; // the system's roots plus the operator's extra CA
        // Offline: the folder zarvenor-publish wrote and the published client folder. Empty
        // for the live site.
        QString publicationDirectory;
        QString clientDirectory;
        int sample = 8; // files checked, spread over the list; < 0: every file
    };

    SiteCheck(const Options &options, std::FILE *out);

    // True when every step passes.
    bool run();

private:
    struct Body
    {
        QByteArray bytes;
        QString source; // the address or file it came from
    };

    bool fetchDocument(bool requestManifest, Body &body);
    bool postToApi(bool requestManifest, Body &body);
    bool readPublished(bool requestManifest, Body &body);
    bool readVersionAnswer(Body &&body, bool &gotManifest);
    bool readManifest(Body &&body, const QString &step);
    bool checkFiles();
    bool checkFile(const Protocol::ManifestFile &file, int number, int count);
    bool fetchFile(const Protocol::ManifestFile &file, const QString &step);
    bool readLocalFile(const Protocol::ManifestFile &file, const QString &step);

    void ok(const QString &step, const QString &text);
    // Prints the failure and returns false. `rule` and `launcherMessage` may be empty.
    bool fail(const QString &step, const QString &explanation, const QString &rule,
        const QString &launcherMessage);

    Options options;
    std::FILE *out;
    QUrl updaterApiUrl;
    QString pathClientDirectory; // the client directory the path rules judge against
    QNetworkAccessManager network;
    QString announcedVersion; // of the version answer
    QUrl baseUrl;
    QString clientVersion; // of the manifest
    QList<Protocol::ManifestFile> files;
};

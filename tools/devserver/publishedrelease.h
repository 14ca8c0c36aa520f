#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

// One release written by zarvenor-publish: <publish dir>/manifest.json and version.json, and
// the client folder that holds the files the manifest lists.
struct PublishedRelease
{
    struct File
    {
        QString localPath; // absolute path in the client folder
        QString relativePath; // the manifest's path, below the client folder
        qint64 size = 0; // as the manifest lists it
    };

    QByteArray manifestEnvelope; // served as it is, byte for byte
    QByteArray versionEnvelope;
    QString clientVersion;
    QString downloadPath; // fully decoded path of the manifest's base URL, up to its last '/'
    // Fully decoded request path (download path + manifest path) -> file. Only listed files are
    // ever served, so no request can reach anything else on the disk.
    QHash<QString, File> files;
    // One line for each listed entry that the launcher refuses, and which is therefore not
    // served: its index, path and the rule with its English detail.
    QStringList refusedEntries;
};

// Reads the release of a publish folder and reloads it when the publisher writes a new one,
// so a running server picks up a second publication at its next request. Main thread only.
class ReleaseStore
{
public:
    ReleaseStore(const QString &publishDirectory, const QString &clientDirectory);

    // The current release, reloaded first when either file changed since the last load (the
    // refused entries of a fresh load are written to stderr as warnings). Null, with the reason
    // in `error`, when the publish folder holds no readable release; a release loaded earlier
    // is then kept and served.
    const PublishedRelease *current(QString &error);
    // Lines about listed files that are missing in the client folder or differ in size.
    QStringList checkClientFiles() const;
    // The client folder, absolute.
    QString clientFolder() const { return clientDirectory; }

private:
    bool load(PublishedRelease &release, QString &error) const;
    QString stamp() const;

    QString publishDirectory;
    QString clientDirectory;
    PublishedRelease release;
    bool loaded = false;
    QString loadedStamp;
};

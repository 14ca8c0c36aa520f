#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// Runs zarvenor-publish with the development key (a development release): signs `clientDir` as
// `version` with `baseUrl` into `outDir`. Its messages in `output`.
bool publishClient(const QString &clientDir, const QString &version, const QString &baseUrl,
    const QString &outDir, QString &output);

// Debian's nginx and PHP-FPM serving the release layout of deploy/ (app/, releases/, current,
// www/ below one root folder) on a loopback address, with the site configuration, the PHP-FPM
// pool and updater.php of the source tree. Only what a test must change is rewritten: the
// address and port, the test certificate, the root folder, the PHP-FPM socket, and the user
// when running as root. Configuration, sockets, logs and temporary files live in a runtime
// folder of their own. Both servers are stopped by stop() or the destructor, and get SIGTERM
// when the process that started them dies. start() also sets the layout up for
// switch-release.sh (its --setup): the launchers' site host, the development public key, the
// test CA and zarvenor-verify. Main thread only.
class WebStack
{
public:
    struct Options
    {
        quint16 port = 0;
        bool http2 = true; // HTTP/2 offered beside HTTP/1.1 (as shipped)
        bool gzipEverything = false; // gzip on for every type; else Debian's default (text/html)
        int workers = 1; // nginx worker processes
        QString address = QStringLiteral("127.0.0.1");
        // What switch-release.sh checks releases against: the site host the launchers are
        // built for (default address:port) and the user that must be able to read every
        // file (default the user running the test, as nginx then does).
        QString siteHost = QString();
        QString webUser = QString();
        // Requests nginx serves on one connection before it ends it (keepalive_requests);
        // 0: the site's own setting.
        int keepaliveRequests = 0;
    };

    // `root` is the release layout's root; it need not exist yet.
    explicit WebStack(const QString &root);
    ~WebStack();
    WebStack(const WebStack &) = delete;
    WebStack &operator=(const WebStack &) = delete;

    // False, with the reason, when nginx or php-fpm8.2 is not installed.
    static bool installed(QString &why);
    // Writes the configuration, installs updater.php below the root, starts PHP-FPM and nginx
    // and waits until both accept connections.
    bool start(const Options &options, QString &error);
    void stop();

    QString rootPath() const { return root; }
    // One line per request: "<method> <request URI> <status> <protocol> <gzip ratio or ->
    // <seconds from the first byte read to the last byte sent> <body bytes sent> <Range
    // header or -> <connection serial number>".
    QStringList accessLog() const;
    // Both servers' error logs and output, for a failure report.
    QString diagnostics() const;
    // The two master processes while they run.
    QList<qint64> masterIds() const;
    // `masters` and their children (nginx workers, PHP-FPM children), from /proc; safe from
    // any thread.
    static QList<qint64> withChildren(const QList<qint64> &masters);

    // Runs deploy/switch-release.sh --root <root> with `arguments`; its output in `output`,
    // its exit code in `exitCode` when given. True when it exited with 0.
    bool switchRelease(
        const QStringList &arguments, QString &output, int *exitCode = nullptr) const;
    // The script itself, started with `arguments` after --root <root> (for running several).
    void startSwitchRelease(QProcess &script, const QStringList &arguments) const;
    // publishClient() into `publishDir`, then switch-release.sh with it and `clientDir`: the
    // release is copied in and made the current one.
    bool publishRelease(const QString &clientDir, const QString &version, const QString &baseUrl,
        const QString &publishDir, QString &output) const;

private:
    bool writeConfiguration(const Options &options, QString &error);
    bool setUpReleases(const Options &options, QString &error) const;
    bool waitUntilServing(const Options &options, QString &error);

    QString root;
    QTemporaryDir runtime;
    std::unique_ptr<QProcess> nginx;
    std::unique_ptr<QProcess> php;
};

// Debian's nginx as the caching edge of deploy/nginx-zarvenor-edge.conf in front of origins
// (WebStack sites) on loopback addresses, with the test certificate on both sides: the edge
// checks each origin's certificate against the test CA for the name "localhost". Runtime
// folder, logs and cache of its own; stopped by stop() or the destructor. Main thread only.
class EdgeStack
{
public:
    struct Options
    {
        QString address = QStringLiteral("127.0.0.1");
        quint16 port = 0;
        QList<std::pair<QString, quint16>> origins; // address and port of each
    };

    EdgeStack();
    ~EdgeStack();
    EdgeStack(const EdgeStack &) = delete;
    EdgeStack &operator=(const EdgeStack &) = delete;

    bool start(const Options &options, QString &error);
    void stop();
    // One line per request: "<method> <request URI> <status> <cache status or -> <body bytes
    // sent> <origin address or ->".
    QStringList accessLog() const;
    QString diagnostics() const;

private:
    QTemporaryDir runtime;
    std::unique_ptr<QProcess> nginx;
};

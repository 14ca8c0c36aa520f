#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// Runs zarvenor-publish with the development key: signs `clientDir` as `version` with
// `baseUrl` into `outDir`. Its messages in `output`.
bool publishClient(const QString &clientDir, const QString &version, const QString &baseUrl,
    const QString &outDir, QString &output);

// Debian's nginx and PHP-FPM serving the release layout of deploy/ (app/, releases/, current,
// www/ below one root folder) on 127.0.0.1, with the site configuration, the PHP-FPM pool and
// updater.php of the source tree. Only what a test must change is rewritten: the address and
// port, the test certificate, the root folder, the PHP-FPM socket, and the user when running
// as root. Configuration, sockets, logs and temporary files live in a runtime folder of their
// own. Both servers are stopped by stop() or the destructor, and get SIGTERM when the process
// that started them dies. Main thread only.
class WebStack
{
public:
    struct Options
    {
        quint16 port = 0;
        bool http2 = true; // HTTP/2 offered beside HTTP/1.1 (as shipped)
        bool gzipEverything = false; // gzip on for every type; else Debian's default (text/html)
        int workers = 1; // nginx worker processes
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
    // <seconds from the first byte read to the last byte sent> <connection serial number>".
    QStringList accessLog() const;
    // Both servers' error logs and output, for a failure report.
    QString diagnostics() const;
    // The two master processes while they run.
    QList<qint64> masterIds() const;
    // `masters` and their children (nginx workers, PHP-FPM children), from /proc; safe from
    // any thread.
    static QList<qint64> withChildren(const QList<qint64> &masters);

    // Runs deploy/switch-release.sh --root <root> with `arguments`; its output in `output`.
    bool switchRelease(const QStringList &arguments, QString &output) const;
    // publishClient() into `publishDir`, then switch-release.sh with it and `clientDir`: the
    // release is copied in and made the current one.
    bool publishRelease(const QString &clientDir, const QString &version, const QString &baseUrl,
        const QString &publishDir, QString &output) const;

private:
    bool writeConfiguration(const Options &options, QString &error);
    bool waitUntilServing(quint16 port, QString &error);

    QString root;
    QTemporaryDir runtime;
    std::unique_ptr<QProcess> nginx;
    std::unique_ptr<QProcess> php;
};

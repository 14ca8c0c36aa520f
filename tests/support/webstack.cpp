/*
 * Serves the shipped deploy files with real nginx and PHP-FPM processes, so that tests run against
 * the configuration that is deployed. WebStack::start() rewrites the shipped texts into a runtime
 * folder, prepares the site root through switch-release.sh, starts both servers and waits until
 * they answer; releases are then published and switched in under the same root. EdgeStack puts one
 * more nginx in front of such origins, built from the edge configuration with the same helpers.
 * Both keep their configuration, logs and sockets in their runtime folder, call stop() before each
 * new start, and return failures as text in `error` or `output`.
 */
#include "webstack.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
const QString deployDir = QStringLiteral(ZARVENOR_SOURCE_DIR "/deploy");
const QString tlsDir = QStringLiteral(ZARVENOR_TEST_DATA_DIR "/tls");
// Applies to each wait on its own: WebStack grants it once to the PHP-FPM socket and again to the
// nginx port, so a failing start can take about twice as long.
constexpr int startTimeoutMs = 15000;

QString findProgram(const QString &name)
{
    // An ordinary user's PATH on Debian leaves out the sbin folders, where the servers are
    // installed. The result is empty when the program is in neither place, which installed()
    // reports.
    const QString inPath = QStandardPaths::findExecutable(name);
    return inPath.isEmpty() ? QStandardPaths::findExecutable(
               name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                            : inPath;
}

QByteArray readAll(const QString &path)
{
    // An unreadable file counts as an empty one. For a shipped file the first rewrite() then
    // fails; for a log or a /proc entry that is gone, empty is the right answer.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &data)
{
    // Opening with WriteOnly truncates, so a file of an earlier start is replaced and not appended
    // to. The folder must exist already.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Replaces every occurrence of `from`; false when there is none, so that a change of the
// shipped file cannot silently leave a test serving something else.
bool rewrite(QByteArray &text, const QByteArray &from, const QByteArray &to, QString &error)
{
    // The callers chain these calls with ||, so the first missing text ends the chain and its
    // message is the one reported. The text may be partly rewritten by then and must not be used.
    if (!text.contains(from)) {
        error = QStringLiteral("the shipped configuration no longer holds \"%1\"")
                    .arg(QString::fromUtf8(from));
        return false;
    }
    text.replace(from, to);
    return true;
}

// The parent of `pid` as /proc tells it, or 0.
qint64 parentOf(qint64 pid)
{
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    // The line reads "PID (NAME) STATE PARENT ...", and NAME may itself hold spaces and
    // parentheses, so the fields are counted from the last ')'. For "42 (a) b) S 7 ..." the rest
    // is "S 7 ..." and field 1 gives 7. A process that has ended reads as empty text, which leaves
    // a single field and gives 0.
    const qsizetype end = stat.lastIndexOf(')');
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : 0;
}

void startWithParentDeathSignal(QProcess &process, const QString &program, const QStringList &args)
{
    // Runs in the child between fork and exec, so it has to be set before start(); the setting
    // survives the exec. The kernel sends the signal when the thread that started the child ends,
    // so start the servers from a thread that outlives their use. A test that crashes thus leaves
    // no server behind.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Merged, so that one readAll() in diagnostics() yields the error output too.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
}

// The http block of Debian's /etc/nginx/nginx.conf, with the paths moved into the runtime
// folder `rt`, logging in `logFormat` and including `rt`/site.conf.
QByteArray mainConfiguration(const QByteArray &rt, int workers, const QByteArray &logFormat)
{
    // The http block is left open on purpose: the callers append their own directives, the include
    // of site.conf and the closing brace.
    QByteArray main;
    // Without this line a master run as root would switch its workers to nginx's built-in default
    // user, who need not have access to the runtime folder. For any other user the setting has no
    // effect and is left out.
    if (::geteuid() == 0)
        main += "user root root;\n";
    // With "daemon off" the master stays the direct child that QProcess knows, so its state,
    // process id and terminate() refer to the real server.
    main += "daemon off;\nworker_processes " + QByteArray::number(workers) + ";\n";
    main += "pid " + rt + "/nginx.pid;\nerror_log " + rt + "/nginx-error.log warn;\n";
    main += "events { worker_connections 2048; }\nhttp {\n";
    main += "  include /etc/nginx/mime.types;\n  default_type application/octet-stream;\n";
    main += "  sendfile on;\n  tcp_nopush on;\n  types_hash_max_size 2048;\n";
    // The format stands between single quotes, so `logFormat` must not contain one.
    main += "  log_format zarvenor '" + logFormat + "';\n";
    main += "  access_log " + rt + "/access.log zarvenor;\n";
    // The built-in temporary folders belong to the system's nginx and are not writable for an
    // ordinary user. nginx makes the last folder of each path itself but not its parent, hence the
    // callers create `rt`/tmp first.
    for (const char *kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        main += "  " + QByteArray(kind) + "_temp_path " + rt + "/tmp/" + kind + ";\n";
    return main;
}

bool waitForPort(QProcess &server, const QString &address, quint16 port, QString &error)
{
    // Being ready means that a TCP connection is accepted; no TLS handshake or request is tried.
    // `address` must be a numeric IP address, since QHostAddress does not look up names.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < startTimeoutMs) {
        if (server.state() == QProcess::NotRunning) {
            error = QStringLiteral("%1 stopped at start").arg(server.program());
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(address), port);
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    error = QStringLiteral("%1 not serving within %2 ms").arg(server.program()).arg(startTimeoutMs);
    return false;
}

void stopProcess(std::unique_ptr<QProcess> &process)
{
    // Asks with SIGTERM first, so that a master can end its workers, and kills after 10 s. The
    // QProcess object is kept, so its remaining output can still be read until the next start
    // replaces it. A null pointer or an ended process needs nothing.
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(10000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}
} // namespace

bool publishClient(const QString &clientDir, const QString &version, const QString &baseUrl,
    const QString &outDir, QString &output)
{
    // Blocks for up to two minutes. `output` receives what the tool printed whether it succeeded
    // or not, so a caller can show it on failure.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(ZARVENOR_PUBLISH_EXE),
        {QStringLiteral("--client-dir"), clientDir, QStringLiteral("--client-version"), version,
            QStringLiteral("--base-url"), baseUrl, QStringLiteral("--private-key"),
            QStringLiteral(ZARVENOR_DEV_PRIVATE_KEY), QStringLiteral("--development"),
            QStringLiteral("--out"), outDir});
    const bool finished = process.waitForFinished(120000);
    output = QString::fromUtf8(process.readAll());
    // The exit code has a meaning only after a normal exit, so the time-out and a crash are ruled
    // out before it is looked at.
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Absolute and clean from the beginning, because the path goes into configuration files and to a
// script. Symbolic links are resolved in start(), once the folder is sure to exist.
WebStack::WebStack(const QString &root) : root(QDir::cleanPath(QDir(root).absolutePath())) { }

WebStack::~WebStack()
{
    // Stopping here gives the masters time to end their workers; the destructor of a running
    // QProcess would kill the master outright.
    stop();
}

bool WebStack::installed(QString &why)
{
    // Reports the first missing program; `why` stays untouched when both are there.
    for (const char *name : {"nginx", "php-fpm8.2"}) {
        if (findProgram(QLatin1String(name)).isEmpty()) {
            why = QStringLiteral("%1 is not installed (tools/setup-debian.sh installs it)")
                      .arg(QLatin1String(name));
            return false;
        }
    }
    return true;
}

bool WebStack::writeConfiguration(const Options &options, QString &error)
{
    // All texts are rewritten in memory before the first one is written, so a shipped file that no
    // longer matches leaves the runtime folder as it was. The root must be canonical by now, as it
    // is copied into both the site and the pool.
    const QString rt = runtime.path();
    const QByteArray rootBytes = QFile::encodeName(root);
    const QByteArray rtBytes = QFile::encodeName(rt);
    const QByteArray socket = rtBytes + "/php-fpm.sock";
    const bool asRoot = ::geteuid() == 0;

    QByteArray site = readAll(deployDir + QLatin1String("/nginx-zarvenor.conf"));
    const QByteArray listen = "listen " + options.address.toLatin1() + ':'
        + QByteArray::number(options.port) + (options.http2 ? " ssl http2;" : " ssl;");
    // The IPv6 listener is dropped because it would still claim port 443. The socket path must be
    // the one given to the pool below, or nginx cannot reach PHP-FPM.
    if (!rewrite(site, "listen 443 ssl http2;", listen, error)
        || !rewrite(site, "listen [::]:443 ssl http2;", "", error)
        || !rewrite(site, "/etc/ssl/zarvenor/fullchain.pem",
            QFile::encodeName(tlsDir + QLatin1String("/server-cert.pem")), error)
        || !rewrite(site, "/etc/ssl/zarvenor/privkey.pem",
            QFile::encodeName(tlsDir + QLatin1String("/server-key.pem")), error)
        || !rewrite(site, "unix:/run/php/zarvenor-updater.sock", "unix:" + socket, error)
        || !rewrite(site, "/srv/zarvenor", rootBytes, error))
        return false;
    // Zero or less keeps the shipped limit.
    if (options.keepaliveRequests > 0
        && !rewrite(site, "keepalive_requests 200000;",
            "keepalive_requests " + QByteArray::number(options.keepaliveRequests) + ';', error))
        return false;

    // These are the fields of a line of accessLog(), in this order and separated by spaces. nginx
    // writes "-" for an empty one, such as the gzip ratio of an uncompressed response or the range
    // of a request without one.
    QByteArray main = mainConfiguration(rtBytes, options.workers,
        "$request_method $request_uri $status $server_protocol $gzip_ratio $request_time "
        "$body_bytes_sent $http_range $connection");
    main += "  gzip on;\n";
    // By default nginx compresses text/html alone; "*" extends this to every MIME type.
    if (options.gzipEverything)
        main += "  gzip_types *;\n";
    // Ends the http block that mainConfiguration() opened; the site's server blocks are valid only
    // inside it.
    main += "  include " + rtBytes + "/site.conf;\n}\n";

    QByteArray pool = readAll(deployDir + QLatin1String("/php-fpm-zarvenor.conf"));
    if (!rewrite(pool, "/run/php/zarvenor-updater.sock", socket, error)
        || !rewrite(pool, "/srv/zarvenor", rootBytes, error))
        return false;
    // Workers as root need the user named (and php-fpm's -R); anyone else runs them as
    // themselves, and PHP-FPM ignores the user settings.
    for (const QByteArray &setting : {QByteArray("user"), QByteArray("group"),
             QByteArray("listen.owner"), QByteArray("listen.group")}) {
        // The leading newline ties the match to the start of a line. Without it "group = www-data"
        // would also hit "listen.group = www-data", and the later search for that setting would
        // fail. The replacement keeps the newline, so a setting on the following line is still
        // found: as root "\nuser = www-data" becomes "\nuser = root", otherwise just "\n".
        if (!rewrite(pool, '\n' + setting + " = www-data",
                asRoot ? '\n' + setting + " = root" : QByteArray("\n"), error))
            return false;
    }
    // The global section has to come before the pool's. "daemonize = no" serves the same purpose
    // as nginx's "daemon off".
    const QByteArray fpm = "[global]\npid = " + rtBytes + "/php-fpm.pid\nerror_log = " + rtBytes
        + "/php-fpm.log\ndaemonize = no\n\n" + pool;

    // Written afresh at every start (the copy below does not overwrite).
    QFile::remove(rt + QLatin1String("/fastcgi_params"));
    // The tmp folder is the parent of nginx's temporary paths and must exist before nginx starts.
    if (!QDir().mkpath(rt + QLatin1String("/tmp"))
        || !writeAll(rt + QLatin1String("/site.conf"), site)
        || !writeAll(rt + QLatin1String("/nginx.conf"), main)
        || !writeAll(rt + QLatin1String("/php-fpm.conf"), fpm)
        // The site's relative include, from the runtime folder as nginx's configuration prefix.
        || !QFile::copy(
            QStringLiteral("/etc/nginx/fastcgi_params"), rt + QLatin1String("/fastcgi_params"))) {
        error = QStringLiteral("cannot write the configuration into %1").arg(rt);
        return false;
    }
    const QString app = root + QLatin1String("/app");
    // QFile::copy refuses an existing target, so the script of an earlier start is removed first;
    // this way each start serves the current one.
    QFile::remove(app + QLatin1String("/updater.php"));
    if (!QDir().mkpath(app)
        || !QFile::copy(
            deployDir + QLatin1String("/updater.php"), app + QLatin1String("/updater.php"))) {
        error = QStringLiteral("cannot install updater.php into %1").arg(app);
        return false;
    }
    return true;
}

bool WebStack::start(const Options &options, QString &error)
{
    // Ends the servers of an earlier start before their configuration files are replaced.
    stop();
    if (!installed(error))
        return false;
    // The port is written into the configuration and the default site host before anything runs,
    // so it must be chosen by the caller; 0 cannot stand for "any free port".
    if (!runtime.isValid() || options.port == 0) {
        error = QStringLiteral("no runtime folder or no port");
        return false;
    }
    // Must come before the path is resolved: canonicalFilePath() returns an empty string for a
    // folder that does not exist.
    if (!QDir().mkpath(root)) {
        error = QStringLiteral("cannot create %1").arg(root);
        return false;
    }
    // The root as the file system names it: nginx hands PHP resolved paths, and open_basedir
    // compares them with the root.
    root = QFileInfo(root).canonicalFilePath();
    // Both steps finish before a server starts, so nginx and PHP-FPM find their files and the
    // prepared root in place.
    if (!writeConfiguration(options, error) || !setUpReleases(options, error))
        return false;
    const QString rt = runtime.path();

    QStringList fpmArguments {QStringLiteral("--nodaemonize"), QStringLiteral("--fpm-config"),
        rt + QLatin1String("/php-fpm.conf")};
    if (::geteuid() == 0)
        fpmArguments << QStringLiteral("--allow-to-run-as-root");
    // Both servers are launched before either is waited for. nginx may come up first, as it
    // connects to the PHP-FPM socket per request and not at its start.
    php = std::make_unique<QProcess>();
    startWithParentDeathSignal(*php, findProgram(QStringLiteral("php-fpm8.2")), fpmArguments);

    nginx = std::make_unique<QProcess>();
    // "-p" moves the prefix for relative paths into the runtime folder. "-e" covers the time
    // before the configuration is read, when nginx would otherwise open its built-in log file,
    // which an ordinary user may not write.
    startWithParentDeathSignal(*nginx, findProgram(QStringLiteral("nginx")),
        {QStringLiteral("-p"), rt + QLatin1Char('/'), QStringLiteral("-c"),
            rt + QLatin1String("/nginx.conf"), QStringLiteral("-e"),
            rt + QLatin1String("/nginx-error.log")});

    // Tells merely that the programs could be executed; a configuration they reject shows up in
    // the wait that follows.
    if (!php->waitForStarted() || !nginx->waitForStarted()) {
        error = QStringLiteral("cannot start php-fpm8.2 or nginx: %1 %2")
                    .arg(php->errorString(), nginx->errorString());
        stop();
        return false;
    }
    if (!waitUntilServing(options, error)) {
        // Collected before stop(), so that the text shows the servers at the time of the failure
        // without the messages of their shutdown.
        error += QLatin1Char('\n') + diagnostics();
        stop();
        return false;
    }
    return true;
}

bool WebStack::setUpReleases(const Options &options, QString &error) const
{
    const QString siteHost = options.siteHost.isEmpty()
        ? QStringLiteral("%1:%2").arg(options.address).arg(options.port)
        : options.siteHost;
    QString webUser = options.webUser;
    // The servers run under the account of the test itself, so that account's name is the default
    // web user.
    if (webUser.isEmpty()) {
        QProcess id;
        id.start(QStringLiteral("id"), {QStringLiteral("-un")});
        id.waitForFinished();
        webUser = QString::fromLocal8Bit(id.readAllStandardOutput()).trimmed();
    }
    QString output;
    if (!switchRelease({QStringLiteral("--setup"), QStringLiteral("--site-host"), siteHost,
                           QStringLiteral("--public-key"), QStringLiteral(ZARVENOR_DEV_PUBLIC_KEY),
                           QStringLiteral("--ca"), tlsDir + QLatin1String("/ca.pem"),
                           QStringLiteral("--web-user"), webUser, QStringLiteral("--verify-tool"),
                           QStringLiteral(ZARVENOR_VERIFY_EXE), QStringLiteral("--live-sample"),
                           QStringLiteral("5")},
            output)) {
        error = QStringLiteral("switch-release.sh --setup: %1").arg(output);
        return false;
    }
    return true;
}

bool WebStack::waitUntilServing(const Options &options, QString &error)
{
    // The socket is awaited before the port: once nginx accepts connections, a PHP request would
    // fail if PHP-FPM were not listening yet.
    const QString socket = runtime.filePath(QStringLiteral("php-fpm.sock"));
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(socket)) {
        if (php->state() == QProcess::NotRunning) {
            error = QStringLiteral("php-fpm stopped at start");
            return false;
        }
        if (clock.elapsed() > startTimeoutMs) {
            error = QStringLiteral("php-fpm not serving within %1 ms").arg(startTimeoutMs);
            return false;
        }
        QThread::msleep(50);
    }
    return waitForPort(*nginx, options.address, options.port, error);
}

void WebStack::stop()
{
    // nginx goes first, so that no request is passed on to a PHP-FPM that has already ended.
    // Calling this again, or before any start, does nothing.
    stopProcess(nginx);
    stopProcess(php);
}

QStringList WebStack::accessLog() const
{
    // nginx logs a request when it ends, so one still in transfer is missing here. The log is
    // appended to, so lines of earlier starts of this object are included. Without a log file the
    // list is empty.
    const QString text = QString::fromUtf8(readAll(runtime.filePath(QStringLiteral("access.log"))));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString WebStack::diagnostics() const
{
    // Reading a process's output consumes it: a second call repeats the log files but not the
    // output already returned.
    QString text;
    for (const char *name : {"nginx-error.log", "php-fpm.log"})
        text += QStringLiteral("--- %1\n%2")
                    .arg(QLatin1String(name),
                        QString::fromUtf8(readAll(runtime.filePath(QLatin1String(name)))));
    for (QProcess *process : {nginx.get(), php.get()}) {
        if (process)
            text += QStringLiteral("--- %1 output\n%2")
                        .arg(process->program(), QString::fromUtf8(process->readAll()));
    }
    return text;
}

QList<qint64> WebStack::masterIds() const
{
    // Holds no entry for a server that is not running, so the list may be shorter than two or
    // empty.
    QList<qint64> masters;
    for (const auto *process : {nginx.get(), php.get()}) {
        if (process && process->state() == QProcess::Running)
            masters << process->processId();
    }
    return masters;
}

QList<qint64> WebStack::withChildren(const QList<qint64> &masters)
{
    // A snapshot of /proc with the masters first. Parents are looked up in `masters` and not in
    // the growing list, so just direct children are added: with master 100, its worker 101 and
    // that worker's child 102, the result is 100 and 101.
    QList<qint64> all = masters;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && masters.contains(parentOf(pid)))
            all << pid;
    }
    return all;
}

void WebStack::startSwitchRelease(QProcess &script, const QStringList &arguments) const
{
    // Returns without waiting, so a test can act while the script runs. The caller owns `script`
    // and must keep it until the script has ended, because destroying a running QProcess kills it.
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"),
        QStringList {
            deployDir + QLatin1String("/switch-release.sh"), QStringLiteral("--root"), root}
            + arguments);
}

bool WebStack::switchRelease(const QStringList &arguments, QString &output, int *exitCode) const
{
    QProcess script;
    startSwitchRelease(script, arguments);
    const bool finished = script.waitForFinished(120000);
    output = QString::fromUtf8(script.readAll());
    // -1 stands for a script that did not start, crashed or ran longer than two minutes, which
    // keeps these cases apart from an exit code of the script's own.
    const int code
        = finished && script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
    if (exitCode)
        *exitCode = code;
    return code == 0;
}

bool WebStack::publishRelease(const QString &clientDir, const QString &version,
    const QString &baseUrl, const QString &publishDir, QString &output) const
{
    // The switch runs only after a successful publish and then overwrites `output`, so the text
    // belongs to the last step that ran.
    return publishClient(clientDir, version, baseUrl, publishDir, output)
        && switchRelease({version, publishDir, clientDir}, output);
}

EdgeStack::EdgeStack() = default;

EdgeStack::~EdgeStack()
{
    stop();
}

bool EdgeStack::start(const Options &options, QString &error)
{
    stop();
    if (!WebStack::installed(error))
        return false;
    const QString rt = runtime.path();
    const QByteArray rtBytes = QFile::encodeName(rt);
    QByteArray site = readAll(deployDir + QLatin1String("/nginx-zarvenor-edge.conf"));
    QByteArray origins;
    for (const auto &[address, port] : options.origins)
        origins += "    server " + address.toLatin1() + ':' + QByteArray::number(port)
            + " max_fails=3 fail_timeout=10s;\n";
    // Matched as one piece, indentation and line ends included, so these lines must follow any
    // change of the shipped upstream block.
    const QByteArray shippedOrigins
        = "    server origin1.zarvenor.internal:443 max_fails=3 fail_timeout=10s;\n"
          "    server origin2.zarvenor.internal:443 max_fails=3 fail_timeout=10s;\n";
    if (!rewrite(site, "listen 443 ssl http2;",
            "listen " + options.address.toLatin1() + ':' + QByteArray::number(options.port)
                + " ssl http2;",
            error)
        || !rewrite(site, "listen [::]:443 ssl http2;", "", error)
        || !rewrite(site, "/etc/ssl/zarvenor/fullchain.pem",
            QFile::encodeName(tlsDir + QLatin1String("/server-cert.pem")), error)
        || !rewrite(site, "/etc/ssl/zarvenor/privkey.pem",
            QFile::encodeName(tlsDir + QLatin1String("/server-key.pem")), error)
        || !rewrite(site, "/etc/ssl/certs/ca-certificates.crt",
            QFile::encodeName(tlsDir + QLatin1String("/ca.pem")), error)
        // The test certificate names 127.0.0.1 and localhost; nginx checks a name.
        || !rewrite(site, "proxy_ssl_name zarvenor.example;", "proxy_ssl_name localhost;", error)
        || !rewrite(site, "/var/cache/nginx/zarvenor", rtBytes + "/cache", error)
        || !rewrite(site, shippedOrigins, origins, error))
        return false;
    // The cache status and the upstream address show for each request whether the cache answered
    // it or which origin was asked.
    QByteArray main = mainConfiguration(rtBytes, 1,
        "$request_method $request_uri $status $upstream_cache_status $body_bytes_sent "
        "$upstream_addr");
    main += "  include " + rtBytes + "/site.conf;\n}\n";
    // Neither start() nor stop() empties the cache folder, so what nginx stored there is still
    // present after a restart of the same object.
    if (!QDir().mkpath(rt + QLatin1String("/tmp")) || !QDir().mkpath(rt + QLatin1String("/cache"))
        || !writeAll(rt + QLatin1String("/site.conf"), site)
        || !writeAll(rt + QLatin1String("/nginx.conf"), main)) {
        error = QStringLiteral("cannot write the configuration into %1").arg(rt);
        return false;
    }
    nginx = std::make_unique<QProcess>();
    startWithParentDeathSignal(*nginx, findProgram(QStringLiteral("nginx")),
        {QStringLiteral("-p"), rt + QLatin1Char('/'), QStringLiteral("-c"),
            rt + QLatin1String("/nginx.conf"), QStringLiteral("-e"),
            rt + QLatin1String("/nginx-error.log")});
    if (!nginx->waitForStarted() || !waitForPort(*nginx, options.address, options.port, error)) {
        error += QLatin1Char('\n') + diagnostics();
        stop();
        return false;
    }
    return true;
}

void EdgeStack::stop()
{
    stopProcess(nginx);
}

QStringList EdgeStack::accessLog() const
{
    // Same rules as for WebStack's log, but with the edge's own fields: method, URI, status, cache
    // status, body bytes and upstream address.
    const QString text = QString::fromUtf8(readAll(runtime.filePath(QStringLiteral("access.log"))));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString EdgeStack::diagnostics() const
{
    QString text
        = QStringLiteral("--- edge nginx-error.log\n%1")
              .arg(QString::fromUtf8(readAll(runtime.filePath(QStringLiteral("nginx-error.log")))));
    if (nginx)
        text += QStringLiteral("--- edge output\n%1").arg(QString::fromUtf8(nginx->readAll()));
    return text;
}

#include "manifestrules.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringView>

namespace {
// QDir::isRelativePath for a path that no file engine claims (it does not begin with ':'),
// without the QFileInfo that Qt builds for the question.
bool isRelativePathText(QStringView path)
{
    if (path.isEmpty())
        return true;
#ifdef Q_OS_WIN
    return path.at(0) != u'/' && !(path.size() >= 2 && path.at(1) == u':');
#else
    return path.at(0) != u'/';
#endif
}

// True when `path`, in the internal '/' form, is absolute and has no empty, "." or ".."
// segment: a root ("/", or a drive root such as "C:/" on Windows) alone or followed by plain
// names. No file engine claims such a path (Qt's resources begin with ':'), and QDir takes it
// unchanged as its own absolute path. UNC paths are not plain here.
bool isPlainAbsolutePath(QStringView path)
{
    qsizetype rootLength = 0;
#ifdef Q_OS_WIN
    if (path.size() >= 3 && path.at(1) == u':' && path.at(2) == u'/'
        && ((path.at(0) >= u'a' && path.at(0) <= u'z')
            || (path.at(0) >= u'A' && path.at(0) <= u'Z')))
        rootLength = 3;
#else
    if (!path.isEmpty() && path.at(0) == u'/')
        rootLength = 1;
#endif
    if (rootLength == 0)
        return false;
    if (path.size() == rootLength)
        return true;

    qsizetype segmentStart = rootLength;
    for (qsizetype i = rootLength; i <= path.size(); ++i) {
        if (i < path.size() && path.at(i) != u'/')
            continue;
        const QStringView segment = path.sliced(segmentStart, i - segmentStart);
        if (segment.isEmpty() || segment == u"." || segment == u"..")
            return false;
        segmentStart = i + 1;
    }
    return true;
}

// The containment rule for a path p that has passed the form rules (relative, clean, neither
// ".." nor beginning with "../", without ':' or '\'): with
//     a = fromNativeSeparators(cleanPath(QDir(clientDirectory).absoluteFilePath(p)))
//     r = clientDirectoryPrefix(clientDirectory)
// p stays inside when a begins with r, compared case-insensitively, and is longer than r (at a
// root such as "/", p "." gives a == r).
//
// This runs once per manifest entry, so the usual client directory, a plain absolute path X
// (see above), is answered from the texts without a QDir: QDir's absolute path is X and
// cleanPath(X) is X, so r is X with one final '/'; a is r + p, which cleanPath leaves as it is
// since p has no dot segment, except for p "." where a is X (or r itself at a root). So p
// stays inside unless it is ".". Any other client directory takes the Qt calls themselves.
bool staysInsideClientDirectory(const QString &clientDirectory, const QString &p)
{
    const QString directory = QDir::fromNativeSeparators(clientDirectory);
    if (isPlainAbsolutePath(directory))
        return p != u'.';

    const QString a
        = QDir::fromNativeSeparators(QDir::cleanPath(QDir(clientDirectory).absoluteFilePath(p)));
    const QString r = ManifestRules::clientDirectoryPrefix(clientDirectory);
    return a.size() > r.size() && a.startsWith(r, Qt::CaseInsensitive);
}
} // namespace

namespace ManifestRules {

QString versionPattern()
{
    return QStringLiteral("^[0-9]+(?:\\.[0-9]+){1,3}(?:[-+][A-Za-z0-9.-]+)?$");
}

// Compiled once per process. anchoredPattern: '$' alone also matches before a final line
// break, which would let "1.4.0\n" pass as a version and 64 digits plus "\n" as a digest.
bool isValidClientVersion(const QString &version)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(versionPattern()));
    return pattern.match(version).hasMatch();
}

bool isValidDigest(const QString &lowerCaseDigest)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("^[0-9a-f]{64}$")));
    return pattern.match(lowerCaseDigest).hasMatch();
}

QUrl updaterApiUrl(const QString &siteHost)
{
    return QUrl(
        QStringLiteral("https://%1/update/api/updater.php").arg(siteHost), QUrl::TolerantMode);
}

QString clientDirectoryPrefix(const QString &clientDirectory)
{
    // cleanPath keeps the separator of a root ("/", "C:/") and drops every other final one.
    QString prefix = QDir::fromNativeSeparators(QDir::cleanPath(clientDirectory));
    if (!prefix.endsWith(u'/'))
        prefix += u'/';
    return prefix;
}

bool checkManifestPath(const QString &path, const QString &clientDirectory, QString &error)
{
    const QString p = QDir::fromNativeSeparators(path);

    if (p.isEmpty() || p.startsWith(u'/') || p.contains(u'\\') || p.contains(u':')
        || !isRelativePathText(p) || QDir::cleanPath(p) != p || p == QLatin1String("..")
        || p.startsWith(QLatin1String("../"))) {
        error = QStringLiteral("O manifesto contém um caminho inseguro.");
        return false;
    }

    const QString l = p.toLower();
    if (l == QLatin1String("zarvenorlauncher.exe") || l.startsWith(QLatin1String("plugins/"))
        || l.startsWith(QLatin1String("translations/"))) {
        error = QStringLiteral("O manifesto tentou modificar arquivos do launcher.");
        return false;
    }

    if (!staysInsideClientDirectory(clientDirectory, p)) {
        error = QStringLiteral("O caminho do manifesto escapa da pasta do cliente.");
        return false;
    }
    return true;
}

bool isAllowedDownloadBaseUrl(const QUrl &baseUrl, const QUrl &updaterApiUrl)
{
    return baseUrl.isValid() && baseUrl.scheme() == QLatin1String("https")
        && baseUrl.host(QUrl::FullyDecoded)
               .compare(updaterApiUrl.host(QUrl::FullyDecoded), Qt::CaseInsensitive)
        == 0
        && baseUrl.path(QUrl::FullyDecoded).startsWith(QLatin1String(downloadPathPrefix));
}

} // namespace ManifestRules

#include "manifestrules.h"

#include <QDir>
#include <QRegularExpression>

namespace ManifestRules {

QString versionPattern()
{
    return QStringLiteral("^[0-9]+(?:\\.[0-9]+){1,3}(?:[-+][A-Za-z0-9.-]+)?$");
}

bool isValidClientVersion(const QString &version)
{
    static const QRegularExpression pattern(versionPattern());
    return pattern.match(version).hasMatch();
}

QUrl updaterApiUrl(const QString &siteHost)
{
    return QUrl(
        QStringLiteral("https://%1/update/api/updater.php").arg(siteHost), QUrl::TolerantMode);
}

bool checkManifestPath(const QString &path, const QString &clientDirectory, QString &error)
{
    const QString p = QDir::fromNativeSeparators(path);
    if (p.isEmpty() || p.startsWith(QLatin1Char('/')) || p.contains(QLatin1Char('\\'))
        || p.contains(QLatin1Char(':')) || !QDir::isRelativePath(p) || QDir::cleanPath(p) != p
        || p == QLatin1String("..") || p.startsWith(QLatin1String("../"))) {
        error = QStringLiteral("O manifesto contém um caminho inseguro.");
        return false;
    }

    const QString l = p.toLower();
    if (l == QLatin1String("zarvenorlauncher.exe") || l.startsWith(QLatin1String("plugins/"))
        || l.startsWith(QLatin1String("translations/"))) {
        error = QStringLiteral("O manifesto tentou modificar arquivos do launcher.");
        return false;
    }

    const QString absolute
        = QDir::fromNativeSeparators(QDir::cleanPath(QDir(clientDirectory).absoluteFilePath(p)));
    const QString root
        = QDir::fromNativeSeparators(QDir::cleanPath(clientDirectory)) + QLatin1Char('/');
    if (!absolute.startsWith(root, Qt::CaseInsensitive)) {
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

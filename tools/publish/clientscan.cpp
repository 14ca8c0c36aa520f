#include "clientscan.h"

#include "manifestrules.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace {

QString refusal(const QString &path, const QString &reason)
{
    return QStringLiteral("refused \"%1\": %2").arg(path, reason);
}

bool isWindowsDeviceName(const QString &component)
{
    const QString base = component.section(QLatin1Char('.'), 0, 0).toUpper();
    static const QStringList fixed = {
        QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"), QStringLiteral("NUL")};
    if (fixed.contains(base))
        return true;
    return base.size() == 4
        && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))
        && base.at(3) >= QLatin1Char('1') && base.at(3) <= QLatin1Char('9');
}

// Names the launcher accepts in a manifest but a Windows client folder cannot hold.
QString windowsNameProblem(const QString &path)
{
    const QStringList components = path.split(QLatin1Char('/'));
    for (const QString &component : components) {
        for (const QChar c : component) {
            if (c.unicode() < 0x20 || QStringLiteral("<>\"|?*").contains(c))
                return QStringLiteral("Windows cannot create a name with the character U+%1")
                    .arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
        if (component.endsWith(QLatin1Char('.')) || component.endsWith(QLatin1Char(' ')))
            return QStringLiteral("Windows drops a final dot or blank from the name \"%1\"")
                .arg(component);
        if (isWindowsDeviceName(component))
            return QStringLiteral("\"%1\" is a Windows device name").arg(component);
    }
    return QString();
}

// Names the launcher itself writes in the client folder, or whose presence at its top makes
// the launcher refuse every later update ("Atualização bloqueada dentro da pasta de
// código-fonte."). Windows compares names without regard to case.
QString launcherConflict(const QString &path)
{
    const QString lower = path.toLower();
    const QString top = lower.section(QLatin1Char('/'), 0, 0);
    if (top == QLatin1String(".git") || top == QLatin1String("cmakelists.txt")
        || top == QLatin1String("zarvenorlauncherassets"))
        return QStringLiteral("the launcher refuses to update a client folder that holds \"%1\"")
            .arg(path.section(QLatin1Char('/'), 0, 0));
    if (lower == QLatin1String(".zarvenor-launcher-state.json"))
        return QStringLiteral("this is the launcher's own state file");
    if (lower.endsWith(QLatin1String(".launcher-backup")))
        return QStringLiteral("the launcher names its backup files this way");
    return QString();
}

} // namespace

bool scanClientFolder(
    const QString &clientDirectory, QList<ClientFile> &files, QString &error, QStringList &warnings)
{
    const QString root = QDir::cleanPath(QFileInfo(clientDirectory).absoluteFilePath());
    if (!QFileInfo(root).isDir()) {
        error = QStringLiteral("client folder \"%1\" is not a folder").arg(clientDirectory);
        return false;
    }

    files.clear();
    QHash<QString, QString> foldedPaths;
    const QDir rootDir(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString path = rootDir.relativeFilePath(info.filePath());

        if (info.isSymLink()) {
            error = refusal(path,
                QStringLiteral("symbolic links cannot be listed; put the file "
                               "itself in the client folder"));
            return false;
        }
        if (info.isDir())
            continue;
        if (!info.isFile()) {
            error = refusal(path, QStringLiteral("not a regular file"));
            return false;
        }
        if (path.contains(QChar::ReplacementCharacter)) {
            error = refusal(path, QStringLiteral("the file name is not valid UTF-8"));
            return false;
        }

        QString reason;
        if (!ManifestRules::checkManifestPath(path, root, reason)) {
            error = refusal(path, QStringLiteral("the launcher refuses this path: %1").arg(reason));
            return false;
        }
        reason = launcherConflict(path);
        if (reason.isEmpty())
            reason = windowsNameProblem(path);
        if (!reason.isEmpty()) {
            error = refusal(path, reason);
            return false;
        }
        if (info.size() > ManifestRules::maxFileSize) {
            error = refusal(path,
                QStringLiteral("%1 bytes is more than the launcher accepts "
                               "for one file (%2 bytes)")
                    .arg(info.size())
                    .arg(ManifestRules::maxFileSize));
            return false;
        }
        const QString folded = path.toCaseFolded();
        const auto earlier = foldedPaths.constFind(folded);
        if (earlier != foldedPaths.constEnd()) {
            error = refusal(path,
                QStringLiteral("Windows sees it as the same file as \"%1\"").arg(earlier.value()));
            return false;
        }
        if (files.size() == ManifestRules::maxFileCount) {
            error = refusal(path,
                QStringLiteral("the folder holds more than %1 files, the most "
                               "a manifest may list")
                    .arg(ManifestRules::maxFileCount));
            return false;
        }
        foldedPaths.insert(folded, path);
        files.append(ClientFile {path, info.absoluteFilePath(), info.size(), path.toUtf8()});
    }

    if (files.isEmpty()) {
        error = QStringLiteral("client folder \"%1\" holds no file").arg(clientDirectory);
        return false;
    }
    std::sort(files.begin(), files.end(),
        [](const ClientFile &a, const ClientFile &b) { return a.sortKey < b.sortKey; });

    // The launcher takes its fast path only when these exist in the installed client.
    const auto lists = [&](const QString &prefix, bool folder) {
        return std::any_of(files.cbegin(), files.cend(), [&](const ClientFile &file) {
            return folder ? file.path.startsWith(prefix + QLatin1Char('/'), Qt::CaseInsensitive)
                          : file.path.compare(prefix, Qt::CaseInsensitive) == 0;
        });
    };
    if (!lists(QStringLiteral("cliente.exe"), false))
        warnings << QStringLiteral("no \"cliente.exe\" at the top of the client folder: the "
                                   "play button will stay disabled");
    for (const char *folder : {"data", "modules", "mods"}) {
        if (!lists(QLatin1String(folder), true))
            warnings << QStringLiteral("no file in \"%1/\": installations will never be seen as "
                                       "complete and every check will fetch the manifest")
                            .arg(QLatin1String(folder));
    }
    return true;
}

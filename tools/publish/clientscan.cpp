#include "clientscan.h"

#include "clientlayout.h"
#include "manifestrules.h"
#include "protocol.h"
#include "refusals.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace {

QString refusal(const QString &path, const QString &reason)
{
    return QStringLiteral("refused %1: %2").arg(Protocol::quotedText(path), reason);
}

// Characters the launcher accepts in a manifest but a Windows client folder cannot hold. Names
// that Windows reads as other names (a final dot or blank, device names, short names, control
// characters) are the launcher's own rules and refused there.
QString windowsNameProblem(const QString &path)
{
    for (const QChar c : path) {
        if (QStringLiteral("<>\"|?*").contains(c))
            return QStringLiteral("Windows cannot create a name with the character U+%1")
                .arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    // The launcher accepts "..." as a name, but Windows drops the final dots of a path's last
    // segment, and tools disagree on such folders: not worth publishing.
    for (const QStringView segment : QStringView(path).split(u'/')) {
        if (segment.size() > 2 && segment.count(u'.') == segment.size())
            return QStringLiteral("\"%1\" is a name of dots alone, which Windows does not keep")
                .arg(segment);
    }
    return QString();
}

// Names whose presence at the top of the client folder makes the launcher refuse every later
// update ("Atualização bloqueada dentro da pasta de código-fonte."). Windows compares names
// without regard to case. The launcher's own state and backup files are refused by its rules.
QString sourceTreeMarker(const QString &path)
{
    const QString top = path.section(QLatin1Char('/'), 0, 0);
    const QString lower = top.toLower();
    const auto &markers = Protocol::ClientLayout::sourceTreeMarkers;
    if (std::any_of(markers.cbegin(), markers.cend(),
            [&](QLatin1String marker) { return lower == QString(marker).toLower(); }))
        return QStringLiteral("the launcher refuses to update a client folder that holds \"%1\"")
            .arg(top);
    return QString();
}

} // namespace

bool scanClientFolder(const QString &clientDirectory, QList<Protocol::ManifestFile> &files,
    QString &error, QStringList &warnings)
{
    const QString root = QDir::cleanPath(QFileInfo(clientDirectory).absoluteFilePath());
    const QFileInfo rootInfo(root);
    if (!rootInfo.isDir()) {
        error = QStringLiteral("client folder \"%1\" is not a folder").arg(clientDirectory);
        return false;
    }
    const QString unreadable = QStringLiteral("this user cannot read it, so the publication "
                                              "would lack what it holds");
    if (!rootInfo.isReadable() || !rootInfo.isExecutable()) {
        error = refusal(clientDirectory, unreadable);
        return false;
    }

    // The manifest lists files in byte order of their UTF-8 paths; each key is made once.
    QList<std::pair<QByteArray, Protocol::ManifestFile>> found;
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
        if (info.isDir()) {
            // A folder that cannot be listed would be skipped silently, and its files would
            // be missing from the manifest.
            if (!info.isReadable() || !info.isExecutable()) {
                error = refusal(path + QLatin1Char('/'), unreadable);
                return false;
            }
            continue;
        }
        if (!info.isFile()) {
            error = refusal(path, QStringLiteral("not a regular file"));
            return false;
        }
        if (!info.isReadable()) {
            error = refusal(path, unreadable);
            return false;
        }
        if (path.contains(QChar::ReplacementCharacter)) {
            error = refusal(path, QStringLiteral("the file name is not valid UTF-8"));
            return false;
        }

        Protocol::PathRefusal pathRefusal;
        if (!ManifestRules::checkManifestPath(path, root, pathRefusal)) {
            error = refusal(path,
                QStringLiteral("%1; the launcher refuses such a path (rule %2)")
                    .arg(pathRefusal.detail, Protocol::codeName(pathRefusal.code)));
            return false;
        }
        QString reason = sourceTreeMarker(path);
        if (reason.isEmpty())
            reason = windowsNameProblem(path);
        if (!reason.isEmpty()) {
            error = refusal(path, reason);
            return false;
        }
        if (info.size() > Protocol::maxFileSize) {
            error = refusal(path,
                QStringLiteral("%1 bytes is more than the launcher accepts "
                               "for one file (%2 bytes)")
                    .arg(info.size())
                    .arg(Protocol::maxFileSize));
            return false;
        }
        const QString folded = path.toCaseFolded();
        const auto earlier = foldedPaths.constFind(folded);
        if (earlier != foldedPaths.constEnd()) {
            error = refusal(path,
                QStringLiteral("Windows sees it as the same file as \"%1\"").arg(earlier.value()));
            return false;
        }
        if (found.size() == Protocol::maxFileCount) {
            error = refusal(path,
                QStringLiteral("the folder holds more than %1 files, the most "
                               "a manifest may list")
                    .arg(Protocol::maxFileCount));
            return false;
        }
        foldedPaths.insert(folded, path);
        found.append({path.toUtf8(), Protocol::ManifestFile {path, info.size(), QByteArray()}});
    }

    if (found.isEmpty()) {
        error = QStringLiteral("client folder \"%1\" holds no file").arg(clientDirectory);
        return false;
    }
    std::sort(
        found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    files.clear();
    files.reserve(found.size());
    for (auto &entry : found)
        files.append(std::move(entry.second));

    // The launcher takes its fast path only when these exist in the installed client.
    const auto lists = [&](const QString &prefix, bool folder) {
        return std::any_of(files.cbegin(), files.cend(), [&](const Protocol::ManifestFile &file) {
            return folder ? file.path.startsWith(prefix + QLatin1Char('/'), Qt::CaseInsensitive)
                          : file.path.compare(prefix, Qt::CaseInsensitive) == 0;
        });
    };
    const QString executable = Protocol::ClientLayout::clientExecutable;
    if (!lists(executable, false))
        warnings << QStringLiteral("no \"%1\" at the top of the client folder: the play button "
                                   "will stay disabled")
                        .arg(executable);
    for (QLatin1String folder : Protocol::ClientLayout::installationFolders) {
        if (!lists(folder, true))
            warnings << QStringLiteral("no file in \"%1/\": installations will never be seen as "
                                       "complete and every check will fetch the manifest")
                            .arg(folder);
    }
    return true;
}

// The update state file: the client version that the last completed check brought the
// installation to, kept in the client directory between runs.

#include "updaterservice.h"

#include "clientfiles.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSaveFile>

#include <cstddef>
#include <string>

namespace {
const char stateFileName[] = ".zarvenor-launcher-state.json";
// A larger file is not read at all; the written file is far below it.
constexpr std::size_t maximumStateFileSize = 4096;
constexpr int schemaVersion = 1;

QString stateFilePath(const QString &clientDirectory)
{
    return QDir(clientDirectory)
        .absoluteFilePath(QDir::toNativeSeparators(QLatin1String(stateFileName)));
}

// The record is only ever a regular file of the client directory: the atomic save follows a
// link to wherever it points, and a FIFO or device under that name is no record.
bool isReplaceableStateFile(const QString &path)
{
    const ClientFiles::EntryType type = ClientFiles::entryType(path.toStdWString());
    return type == ClientFiles::EntryType::Missing || type == ClientFiles::EntryType::RegularFile;
}
} // namespace

QString UpdaterService::readStoredClientVersion() const
{
    // Only a regular file reached without a link is read: opening a FIFO would block this
    // thread, a device never ends, and a link may point anywhere.
    std::string content;
    if (!ClientFiles::readRegularFile(
            stateFilePath(clientDirectory).toStdWString(), maximumStateFileSize, content))
        return QString();

    QJsonParseError parseError;
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray::fromStdString(content), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return QString();
    const QJsonObject state = document.object();
    if (state.value(QLatin1String("schemaVersion")).toInt() != schemaVersion)
        return QString();
    return state.value(QLatin1String("clientVersion")).toString();
}

bool UpdaterService::writeUpdateState(QString &error)
{
    // Replaced whole or not at all: where the temporary file cannot be renamed into place the
    // write fails rather than overwrite the old record in place.
    const QString path = stateFilePath(clientDirectory);
    if (!isReplaceableStateFile(path)) {
        error = QStringLiteral("Não foi possível salvar o estado da atualização.");
        return false;
    }
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("Não foi possível salvar o estado da atualização.");
        return false;
    }

    QJsonObject state;
    state.insert(QLatin1String("schemaVersion"), schemaVersion);
    state.insert(QLatin1String("clientVersion"), manifestClientVersion);
    const QByteArray text = QJsonDocument(state).toJson(QJsonDocument::Compact);

    // The text sits in the device's buffer until flushed, and commit() does not report a
    // failure of its own final flush (a full disk would install an empty file): flush first.
    // The name is examined again right before the rename, which replaces whatever lies there.
    if (file.write(text) != text.size() || !file.flush() || !isReplaceableStateFile(path)
        || !file.commit()) {
        file.cancelWriting();
        error = QStringLiteral("Não foi possível concluir o estado da atualização.");
        return false;
    }
    return true;
}

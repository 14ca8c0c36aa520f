// The update state file: the client version that the last completed check brought the
// installation to, kept in the client directory between runs.

#include "updaterservice.h"

#include "clientfolder.h"
#include "clientlayout.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cstddef>
#include <string>

namespace {
const std::wstring stateFileName
    = Protocol::ClientLayout::wide(Protocol::ClientLayout::stateFileName);
// A larger file is not read at all; the written file is far below it.
constexpr std::size_t maximumStateFileSize = 4096;
constexpr int schemaVersion = 1;
} // namespace

QString UpdaterService::readStoredClientVersion() const
{
    // Only a regular file of the client directory itself is read: opening a FIFO would block
    // this thread, a device never ends, and a link may point anywhere.
    const std::shared_ptr<const ClientFolder::Folder> folder = openedClientFolder();
    std::string content;
    if (!folder
        || folder->readFile(stateFileName, maximumStateFileSize, content)
            != ClientFolder::Status::Done)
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
    // Replaced whole or not at all: a new file in the client directory, flushed to the disk
    // and renamed over the record relative to the folder's handle. Only a regular file is the
    // record: a link under its name (someone else's), a folder, FIFO, socket or device stays
    // as it is, and the write fails.
    const std::shared_ptr<const ClientFolder::Folder> folder = openedClientFolder();
    const ClientFolder::EntryType existing
        = folder ? folder->entryType(stateFileName) : ClientFolder::EntryType::Unknown;
    ClientFolder::OutputFile file;
    if ((existing != ClientFolder::EntryType::Missing
            && existing != ClientFolder::EntryType::RegularFile)
        || folder->createFile(stateFileName, file) != ClientFolder::Status::Done) {
        error = QStringLiteral("Não foi possível salvar o estado da atualização.");
        return false;
    }

    QJsonObject state;
    state.insert(QLatin1String("schemaVersion"), schemaVersion);
    state.insert(QLatin1String("clientVersion"), manifestClientVersion);
    const QByteArray text = QJsonDocument(state).toJson(QJsonDocument::Compact);

    if (!file.write(text.constData(), std::size_t(text.size()))
        || file.install() != ClientFolder::Status::Done) {
        file.discard();
        error = QStringLiteral("Não foi possível concluir o estado da atualização.");
        return false;
    }
    return true;
}

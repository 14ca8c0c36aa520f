// The update state file: the client version that the last completed check brought the
// installation to, kept in the client directory between runs.

#include "updaterservice.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSaveFile>

namespace {
const char stateFileName[] = ".zarvenor-launcher-state.json";
// A larger file is not read at all; the written file is far below it.
constexpr qint64 maximumStateFileSize = 4096;
constexpr int schemaVersion = 1;

QString stateFilePath(const QString &clientDirectory)
{
    return QDir(clientDirectory)
        .absoluteFilePath(QDir::toNativeSeparators(QLatin1String(stateFileName)));
}
} // namespace

QString UpdaterService::readStoredClientVersion() const
{
    QFile file(stateFilePath(clientDirectory));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    if (file.size() > maximumStateFileSize)
        return QString();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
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
    QSaveFile file(stateFilePath(clientDirectory));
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
    if (file.write(text) != text.size() || !file.flush() || !file.commit()) {
        file.cancelWriting();
        error = QStringLiteral("Não foi possível concluir o estado da atualização.");
        return false;
    }
    return true;
}

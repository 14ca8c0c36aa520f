#include "updaterservice.h"

#include "buildconfig.h"
#include "clientlayout.h"
#include "manifestrules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>

#include <algorithm>

namespace {
QString resolveClientDirectory()
{
    const QString launcherDirectory
        = QDir::cleanPath(QFileInfo(QCoreApplication::applicationDirPath()).absoluteFilePath());
    QDir dir(launcherDirectory);
    if (dir.dirName().compare(QLatin1String("launcher"), Qt::CaseInsensitive) == 0 && dir.cdUp()) {
        using namespace Protocol::ClientLayout;
        if (dir.exists(clientExecutable)
            || std::any_of(installationFolders.cbegin(), installationFolders.cend(),
                [&](QLatin1String folder) { return dir.exists(folder); }))
            return QDir::cleanPath(dir.absolutePath());
    }
    return launcherDirectory;
}
} // namespace

UpdaterService::UpdaterService(QObject *parent) :
    QObject(parent),
    updaterApiUrl(ManifestRules::updaterApiUrl(BuildConfig::siteHost())),
    clientDirectory(resolveClientDirectory())
{
}

QString launcherClientDirectory()
{
    return resolveClientDirectory();
}

UpdaterService::~UpdaterService()
{
    // Replies are children of the network manager, which is destroyed with the members, while
    // this object still exists as a QObject: cut every reply's connections to this object
    // first, so that no handler runs on a half-destroyed service.
    // The same for the download managers of later connections, children of this object.
    const QList<QNetworkReply *> replies
        = networkManager.findChildren<QNetworkReply *>() + findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        reply->disconnect(this);
        reply->abort();
    }
}

void UpdaterService::startCheck(bool fullManifest)
{
    if (checkRunning)
        return;

    QString error;
    if (!validateClientDirectory(error)) {
        failCheck(error);
        return;
    }

    // Opened once: every file of this check is reached relative to this handle, so that a
    // folder of the client directory replaced by a link meanwhile is never followed.
    auto folder = std::make_shared<ClientFolder::Folder>();
    if (ClientFolder::Folder::open(clientDirectory.toStdWString(), *folder)
        != ClientFolder::Status::Done) {
        failCheck(QStringLiteral("A pasta de instalação do cliente não foi encontrada."));
        return;
    }

    checkRunning = true;
    apiOnlyCheck = false;
    clientFolder = std::move(folder);

    manifestFiles.clear();
    downloadQueue.clear();
    manifestClientVersion.clear();
    updatedFileCount = 0;

    emit progressChanged(0);
    if (fullManifest) {
        emit statusChanged(QStringLiteral("CONECTANDO..."),
            QStringLiteral("Buscando a lista de arquivos do jogo. Aguarde..."));
    } else {
        emit statusChanged(QStringLiteral("VERIFICANDO VERSÃO..."),
            QStringLiteral("Consultando a versão mais recente do cliente."));
    }
    sendUpdaterRequest(fullManifest);
}

void UpdaterService::startApiCheck()
{
    if (checkRunning)
        return;
    checkRunning = true;
    apiOnlyCheck = true;
    manifestFiles.clear();
    sendUpdaterRequest(true);
}

void UpdaterService::abandonDownload()
{
    releaseRequestsAhead();
    if (currentReply)
        currentReply->abort();
    currentOutputFile.discard();
    currentTargetFolder = ClientFolder::Folder();
    if (currentReply)
        currentReply->deleteLater();
    currentReply = nullptr;
    currentReceivedBytes = 0;
}

std::shared_ptr<const ClientFolder::Folder> UpdaterService::openedClientFolder() const
{
    if (clientFolder)
        return clientFolder;
    auto folder = std::make_shared<ClientFolder::Folder>();
    if (ClientFolder::Folder::open(clientDirectory.toStdWString(), *folder)
        != ClientFolder::Status::Done)
        return nullptr;
    return folder;
}

void UpdaterService::failCheck(const QString &message)
{
    checkRunning = false;
    abandonDownload();
    clientFolder.reset();
    emit failed(message);
}

void UpdaterService::completeCheck()
{
    QString error;
    if (!writeUpdateState(error)) {
        checkRunning = false;
        clientFolder.reset();
        abandonDownload();
        emit failed(error);
        return;
    }
    reportCompletion();
}

void UpdaterService::reportCompletion()
{
    checkRunning = false;
    clientFolder.reset();
    emit progressChanged(100);
    emit updateCompleted(manifestClientVersion, updatedFileCount);
}

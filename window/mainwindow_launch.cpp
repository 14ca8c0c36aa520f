// The play button: starting the client and waiting for its authorization.

#include "mainwindow.h"

#include "clientexecutable.h"
#include "launchergate.h"
#include "launchernotice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace {
constexpr int authorizationPollMs = 50;
constexpr qint64 authorizationTimeoutMs = 30000;
} // namespace

void MainWindow::launchGame()
{
    // Disabled during an update and during an authorization wait: at most one wait exists.
    if (!playButton->isEnabled())
        return;

    const QString executable = clientExecutablePath();
    if (executable.isEmpty() || !QFileInfo::exists(executable)) {
        showLauncherNotice(this, QStringLiteral("Cliente não encontrado"),
            QStringLiteral("O arquivo cliente.exe não foi encontrado na pasta do launcher."));
        return;
    }

    auto launch = std::make_shared<LauncherGate::PendingLaunch>();
    const QString workingDirectory = QFileInfo(executable).absolutePath();
    if (!LauncherGate::startClient(
            executable.toStdWString(), workingDirectory.toStdWString(), *launch)) {
        launch.reset();
        showLauncherNotice(this, QStringLiteral("Falha ao iniciar"),
            QStringLiteral("Não foi possível iniciar cliente.exe."));
        return;
    }

    playButton->setEnabled(false);
    auto *pollTimer = new QTimer(this);
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();

    // Holds the last shares of the launch: when the deleted timer takes this connection with
    // it, the event and the client process handle are closed. The event is tested before the
    // process, so a client that confirms and exits within one interval counts as confirmed.
    const auto pollAuthorization = [this, pollTimer, launch, elapsed] {
        if (LauncherGate::isAuthorized(*launch)) {
            pollTimer->stop();
            pollTimer->deleteLater();
            QCoreApplication::quit();
            return;
        }
        const bool ended = LauncherGate::hasEnded(*launch);
        if (!ended && elapsed->elapsed() < authorizationTimeoutMs)
            return;

        pollTimer->stop();
        pollTimer->deleteLater();
        // After a time-out the client may still be running: the button stays disabled so that
        // no second client is started beside it.
        if (ended)
            playButton->setEnabled(true);
        showLauncherNotice(this, QStringLiteral("Falha na autorização do cliente"),
            ended
                ? QStringLiteral("O cliente encerrou antes de confirmar a autorização. Verifique "
                                 "se o cliente e o launcher foram atualizados juntos.")
                : QStringLiteral("O cliente não confirmou a autorização em 30 segundos. Feche o "
                                 "cliente e reabra o launcher para tentar novamente. Verifique se "
                                 "ambos foram atualizados juntos."));
    };
    connect(pollTimer, &QTimer::timeout, this, pollAuthorization);
    pollTimer->start(authorizationPollMs);
}

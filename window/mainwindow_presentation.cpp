#include "clientexecutable.h"
#include "elidedlabel.h"
#include "mainwindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace {
const QString neutralSheet = QStringLiteral("color: #bcae92;");
const QString successSheet = QStringLiteral("color: #72cf65;");
const QString failureSheet = QStringLiteral("color: #e16e5d;");
} // namespace

void MainWindow::handleUpdaterStatus(const QString &status, const QString &detail)
{
    statusLabel->setText(status);
    resultLabel->setText(detail);
    resultLabel->setStyleSheet(neutralSheet);
    playButton->setEnabled(false);
    showRetry(false);
}

void MainWindow::handleUpdaterProgress(int percent)
{
    const int value = std::clamp(percent, 0, 100);
    progressBar->setValue(value);
    percentLabel->setText(QStringLiteral("%1%").arg(value));
}

void MainWindow::handleUpdaterCompleted(const QString &clientVersion, int updatedFiles)
{
    // A client that cannot be started is no ready client, whatever the manifest said.
    if (clientExecutablePath().isEmpty()) {
        handleUpdaterFailure(
            QStringLiteral("O manifesto foi concluído, mas cliente.exe não foi instalado."));
        return;
    }

    statusLabel->setText(QStringLiteral("CLIENTE PRONTO"));
    resultLabel->setText(updatedFiles > 0
            ? QStringLiteral("\u2713 %1 arquivo(s) atualizado(s) e validado(s)").arg(updatedFiles)
            : QStringLiteral("\u2713 Cliente atualizado e validado"));
    resultLabel->setStyleSheet(successSheet);
    versionLabel->setText(QStringLiteral("Cliente %1").arg(clientVersion));
    playButton->setEnabled(true);
    showRetry(false);
}

void MainWindow::handleUpdaterFailure(const QString &message)
{
    statusLabel->setText(QStringLiteral("ATUALIZAÇÃO INTERROMPIDA"));
    resultLabel->setText(message);
    resultLabel->setStyleSheet(failureSheet);
    playButton->setEnabled(false);
    showRetry(true);
}

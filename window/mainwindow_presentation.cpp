#include "clientexecutable.h"
#include "elidedlabel.h"
#include "mainwindow.h"

#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace {
const QString neutralSheet = QStringLiteral("color: #bcae92;");
const QString successSheet = QStringLiteral("color: #72cf65;");
const QString failureSheet = QStringLiteral("color: #e16e5d;");
// While a check runs the bar stops short of full: 100 % means done, and is shown by the
// completion. A verification that has checked every file reports 100 % and may be followed by
// downloads that start again from 0 %.
constexpr int runningCheckMaximum = 99;
} // namespace

void MainWindow::handleUpdaterStatus(const QString &status, const QString &detail)
{
    statusLabel->setText(status);
    resultLabel->setText(detail);
    resultLabel->setStyleSheet(neutralSheet);
    playButton->setEnabled(false);
    showRetry(false);
    checkInProgress = true;
}

void MainWindow::handleUpdaterProgress(int percent)
{
    fullProgressHeldBack = checkInProgress && percent >= 100;
    const int value = std::clamp(percent, 0, checkInProgress ? runningCheckMaximum : 100);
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

    // The completion's own 100 %, held back while the check ran.
    checkInProgress = false;
    if (fullProgressHeldBack)
        handleUpdaterProgress(100);
    statusLabel->setText(QStringLiteral("CLIENTE PRONTO"));
    resultLabel->setText(updatedFiles > 0
            ? QStringLiteral("\u2713 %1 arquivo(s) atualizado(s) e validado(s)")
                  .arg(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(updatedFiles))
            : QStringLiteral("\u2713 Cliente atualizado e validado"));
    resultLabel->setStyleSheet(successSheet);
    versionLabel->setText(QStringLiteral("Cliente %1").arg(clientVersion));
    playButton->setEnabled(true);
    showRetry(false);
}

void MainWindow::handleUpdaterFailure(const QString &message)
{
    checkInProgress = false;
    statusLabel->setText(QStringLiteral("ATUALIZAÇÃO INTERROMPIDA"));
    resultLabel->setText(message);
    resultLabel->setStyleSheet(failureSheet);
    playButton->setEnabled(false);
    showRetry(true);
}

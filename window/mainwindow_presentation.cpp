// The status area: the status and result lines, the progress bar, the play button (or the
// retry button in its place) and the version, and what the service's four signals show there.

#include "clientexecutable.h"
#include "elidedlabel.h"
#include "mainwindow.h"

#include <QCoreApplication>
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
// The play button's place, which the retry button takes after a failure.
constexpr QRect playButtonDesignRect(1080, 735, 455, 115);
constexpr int playButtonFontPixelSize = 31;
} // namespace

void MainWindow::buildStatusArea()
{
    // The status and result lines carry the service's texts, which may quote a server's error
    // text or a manifest path: shown as plain text (ElidedLabel), never read as markup.
    statusLabel = new ElidedLabel(QStringLiteral("VERIFICANDO ARQUIVOS..."), this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    place(statusLabel, QRect(350, 735, 560, 38), 18);
    percentLabel = createLabel(QStringLiteral("0%"), QStringLiteral("percentLabel"));
    percentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(percentLabel, QRect(900, 735, 110, 38), 18);
    progressBar = new QProgressBar(this);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    place(progressBar, QRect(350, 780, 670, 30), 16);
    resultLabel = new ElidedLabel(QStringLiteral("Preparando verificação segura..."), this);
    resultLabel->setObjectName(QStringLiteral("resultLabel"));
    place(resultLabel, QRect(350, 817, 670, 34), 15);
    playButton = new QPushButton(QStringLiteral("JOGAR AGORA"), this);
    playButton->setObjectName(QStringLiteral("playButton"));
    playButton->setCursor(Qt::PointingHandCursor);
    playButton->setEnabled(false);
    // The default button: keyPressEvent presses it. No button takes keyboard focus, so no
    // focus mark is needed and no key press reaches a button the player cannot see chosen.
    playButton->setDefault(true);
    playButton->setFocusPolicy(Qt::NoFocus);
    connect(playButton, &QPushButton::clicked, this, &MainWindow::launchGame);
    place(playButton, playButtonDesignRect, playButtonFontPixelSize);
    versionLabel
        = createLabel(QStringLiteral("Versão %1").arg(QCoreApplication::applicationVersion()),
            QStringLiteral("versionLabel"));
    versionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(versionLabel, QRect(1340, 855, 195, 25), 12);
}

void MainWindow::buildRetryButton()
{
    // After a failed check, in the play button's place: a new check (the constructor connects
    // it to the service).
    retryButton = new QPushButton(QStringLiteral("TENTAR NOVAMENTE"), this);
    retryButton->setObjectName(QStringLiteral("retryButton"));
    retryButton->setCursor(Qt::PointingHandCursor);
    retryButton->setFocusPolicy(Qt::NoFocus);
    retryButton->hide();
    place(retryButton, playButtonDesignRect, playButtonFontPixelSize);
}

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

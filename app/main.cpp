// The launcher's entry: identity, run mode and exit code.
//
// Window mode (default): the launcher window, which runs its own update check. One window per
// client folder: a second window-mode launcher of the folder brings the first window to the
// front and ends with 0.
// Headless check mode ("--verify-fast-update", "--verify-updater-api"): one check without a
// window; the outcome is only the exit code: 0 completed, 1 failed, 2 not finished in 65 s
// (counted from the start, so also while the full check waits for another launcher's check
// of the same folder to end).

#include "buildconfig.h"
#include "clientfolderlock.h"
#include "headlessoutcome.h"
#include "launcherpresence.h"
#include "mainwindow.h"
#include "qttranslation.h"
#include "updaterservice.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

#include <cstring>
#include <memory>
#include <vector>

namespace {
const char optionFastUpdate[] = "--verify-fast-update";
const char optionUpdaterApi[] = "--verify-updater-api";
constexpr int headlessDeadlineMs = 65000;
// How long a second window-mode launcher waits for the first one's answer.
constexpr int bringToFrontTimeoutMs = 5000;

// The launcher prints nothing and writes no log, also not Qt's own diagnostics (a missing
// runtime folder, a font fallback). Qt still ends the process after a fatal message.
void discardMessage(QtMsgType, const QMessageLogContext &, const QString &) { }

#if defined(Q_OS_LINUX)
bool hasArgument(int argc, char **argv, const char *option)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0)
            return true;
    }
    return false;
}
#endif
} // namespace

int main(int argc, char *argv[])
{
    qInstallMessageHandler(discardMessage);

    // The headless check must also run where there is no display at all (a server, a CI job,
    // a scheduled task): there it gets Qt's offscreen platform before the application object
    // exists. Window mode keeps the platform's default.
    std::vector<char *> arguments(argv, argv + argc);
#if defined(Q_OS_LINUX)
    static char platformOption[] = "-platform";
    static char platformOffscreen[] = "offscreen";
    if (hasArgument(argc, argv, optionFastUpdate) || hasArgument(argc, argv, optionUpdaterApi)) {
        arguments.push_back(platformOption);
        arguments.push_back(platformOffscreen);
    }
#endif
    arguments.push_back(nullptr);
    int applicationArgc = int(arguments.size()) - 1;

    QApplication app(applicationArgc, arguments.data());
    QCoreApplication::setOrganizationName(QStringLiteral("Zarvenor"));
    QCoreApplication::setApplicationName(QStringLiteral("Zarvenor Launcher"));
    QCoreApplication::setApplicationVersion(BuildConfig::applicationVersion());
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/branding/logo.png")));
    QApplication::setFont(QFont(QStringLiteral("Segoe UI"), 10));
    // Before anything that may show one of Qt's own texts, in both run modes.
    installQtTranslation();

    const QStringList args = QCoreApplication::arguments();
    const bool apiCheck = args.contains(QLatin1String(optionUpdaterApi));
    const bool fastUpdate = args.contains(QLatin1String(optionFastUpdate));

    if (!apiCheck && !fastUpdate) {
        LauncherPresence presence(launcherClientDirectory());
        if (!presence.claim()) {
            presence.bringHolderToFront(bringToFrontTimeoutMs);
            return 0;
        }
        MainWindow window;
        QObject::connect(&presence, &LauncherPresence::frontRequested, &window, [&window] {
            window.showNormal();
            window.raise();
            window.activateWindow();
        });
        window.show();
        return app.exec();
    }

    auto service = std::make_unique<UpdaterService>();
    HeadlessOutcome outcome(*service, headlessDeadlineMs);
    // The full check works on the client folder: it waits while another launcher checks it.
    // The API-only check touches no local file.
    ClientFolderLock checkLock;
    if (fastUpdate)
        checkLock.acquire(
            service->clientDirectoryPath(), [&service] { service->startCheck(false); });
    else
        service->startApiCheck();
    const int code = app.exec();
    // The service goes while the outcome's watchdog still stands: its destruction closes what
    // the check held in the client folder, and even that cannot keep the process past the
    // deadline.
    service.reset();
    return code;
}

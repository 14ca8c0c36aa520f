// zarvenor-screenshots <folder>: writes start.png, checking.png, ready.png, interrupted.png and
// notice.png of the launcher window at 1280 x 720 into <folder>.
//
// The window's update check is switched off (its service is removed before the start timer
// fires); every state is reached through the slots that the service's signals drive. The
// ready state needs a client executable beside this program: an empty "cliente.exe" is put
// there for the run and removed afterwards, unless one was there before.

#include "buildconfig.h"
#include "launchernotice.h"
#include "mainwindow.h"
#include "updaterservice.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

namespace {
class ClientStandIn
{
public:
    ClientStandIn() : path(QDir(QCoreApplication::applicationDirPath()).filePath("cliente.exe"))
    {
        if (QFile::exists(path))
            return;
        QFile file(path);
        created = file.open(QIODevice::WriteOnly);
    }
    ~ClientStandIn()
    {
        if (created)
            QFile::remove(path);
    }
    ClientStandIn(const ClientStandIn &) = delete;
    ClientStandIn &operator=(const ClientStandIn &) = delete;

private:
    QString path;
    bool created = false;
};

// The real window, shown offscreen at its initial 1280 x 720, without its update check: the
// service is removed before its start timer fires.
class LauncherWindow : public MainWindow
{
public:
    LauncherWindow()
    {
        delete findChild<UpdaterService *>();
        show();
    }
};

void showChecking(MainWindow &window)
{
    window.handleUpdaterStatus(QStringLiteral("CONFERINDO SEU JOGO..."),
        QStringLiteral("Arquivo 214 de 377: vale_sombrio.pak | 812.4 / 1424.9 MB conferidos"));
    window.handleUpdaterProgress(57);
}

QImage render(QWidget &window)
{
    QCoreApplication::processEvents();
    return window.grab().toImage();
}

bool save(const QImage &image, const QDir &folder, const char *name)
{
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "zarvenor-screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(QDir::toNativeSeparators(path)));
    return true;
}
} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Zarvenor"));
    QCoreApplication::setApplicationName(QStringLiteral("Zarvenor Launcher"));
    QCoreApplication::setApplicationVersion(BuildConfig::applicationVersion());
    QApplication::setFont(QFont(QStringLiteral("Segoe UI"), 10));

    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: zarvenor-screenshots <folder>\n");
        return 2;
    }
    QDir folder(args.at(1));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "zarvenor-screenshots: cannot create %s\n", qPrintable(args.at(1)));
        return 1;
    }

    // Each state in a window of its own, since a window runs one check in its life.
    bool ok = true;
    {
        LauncherWindow window;
        ok = save(render(window), folder, "start.png") && ok;
    }
    {
        LauncherWindow window;
        showChecking(window);
        ok = save(render(window), folder, "checking.png") && ok;
    }
    {
        ClientStandIn client;
        LauncherWindow window;
        showChecking(window);
        window.handleUpdaterProgress(100);
        window.handleUpdaterCompleted(QStringLiteral("2.4.1"), 3);
        ok = save(render(window), folder, "ready.png") && ok;

        // The notice over the ready window, as after a refused start. The window and the
        // dialog are separate top-level windows, so the dialog is painted onto the window's
        // picture at its place.
        QImage notice;
        QTimer::singleShot(0, &window, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            notice = render(window);
            QPainter painter(&notice);
            painter.drawPixmap(dialog->frameGeometry().topLeft() - window.frameGeometry().topLeft(),
                dialog->grab());
            painter.end();
            dialog->accept();
        });
        showLauncherNotice(&window, QStringLiteral("Falha ao iniciar"),
            QStringLiteral("Não foi possível iniciar cliente.exe."));
        ok = !notice.isNull() && save(notice, folder, "notice.png") && ok;
    }
    {
        LauncherWindow window;
        window.handleUpdaterStatus(QStringLiteral("BAIXANDO ATUALIZAÇÃO..."),
            QStringLiteral("data/maps/vale_sombrio.pak"));
        window.handleUpdaterProgress(35);
        window.handleUpdaterFailure(
            QStringLiteral("Falha ao baixar data/maps/vale_sombrio.pak: Connection refused"));
        ok = save(render(window), folder, "interrupted.png") && ok;
    }
    return ok ? 0 : 1;
}

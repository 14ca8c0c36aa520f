#pragma once

// Shared by the window tests.

#include "mainwindow.h"
#include "updaterservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTest>
#include <QWidget>

namespace WindowTesting {

// The window's placed children, in creation order, which is also their stacking order.
inline QList<QWidget *> placedWidgets(const QWidget &window)
{
    QList<QWidget *> widgets;
    for (QObject *child : window.children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && !widget->isWindow())
            widgets.append(widget);
    }
    return widgets;
}

// Removes the window's update service before its start timer fires, so that only the test
// drives the status area. The window calls nothing on the service after construction.
inline void removeUpdater(MainWindow &window)
{
    delete window.findChild<UpdaterService *>();
}

// Shows the window (offscreen) at `size` and waits until the platform has taken the size.
inline bool showAtSize(MainWindow &window, const QSize &size)
{
    window.show();
    window.resize(size);
    return QTest::qWaitFor([&] { return window.size() == size; }, 5000);
}

// An empty "cliente.exe" beside the test executable, where clientExecutablePath() looks, for
// the lifetime of the object. Only removes a file it created.
class ClientExecutableStandIn
{
public:
    ClientExecutableStandIn() :
        path(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("cliente.exe")))
    {
        if (QFile::exists(path))
            return;
        QFile file(path);
        created = file.open(QIODevice::WriteOnly);
    }
    ~ClientExecutableStandIn()
    {
        if (created)
            QFile::remove(path);
    }
    ClientExecutableStandIn(const ClientExecutableStandIn &) = delete;
    ClientExecutableStandIn &operator=(const ClientExecutableStandIn &) = delete;

    bool isPresent() const { return QFile::exists(path); }

private:
    QString path;
    bool created = false;
};

} // namespace WindowTesting

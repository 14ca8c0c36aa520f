#include "clientexecutable.h"

#include "clientlayout.h"

#include <QCoreApplication>
#include <QDir>

QString clientExecutablePath()
{
    const QString name = Protocol::ClientLayout::clientExecutable;
    QDir dir(QCoreApplication::applicationDirPath());
    if (dir.exists(name))
        return dir.filePath(name);
    if (dir.dirName().compare(QLatin1String("launcher"), Qt::CaseInsensitive) == 0 && dir.cdUp()
        && dir.exists(name))
        return dir.filePath(name);
    return QString();
}

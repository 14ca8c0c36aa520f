#include "clientexecutable.h"

#include <QCoreApplication>
#include <QDir>

QString clientExecutablePath()
{
    const QString name = QStringLiteral("cliente.exe");
    QDir dir(QCoreApplication::applicationDirPath());
    if (dir.exists(name))
        return dir.filePath(name);
    if (dir.dirName().compare(QLatin1String("launcher"), Qt::CaseInsensitive) == 0 && dir.cdUp()
        && dir.exists(name))
        return dir.filePath(name);
    return QString();
}

#include "updaterservice.h"

// Placeholder until the update state file is built.
QString UpdaterService::readStoredClientVersion() const
{
    return QString();
}

bool UpdaterService::writeUpdateState(QString &)
{
    return true;
}

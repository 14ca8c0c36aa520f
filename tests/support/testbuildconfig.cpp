// The tests' build configuration: BuildConfig::siteHost() answers the host last given to
// setTestSiteHost(), so that unit tests can point the service at a fixture server on an
// ephemeral port. Linked by the tests in place of a generated configuration
// (cmake/ZarvenorConfig.cmake); the key resources are the same as the launcher's.
#include "buildconfig.h"
#include "testconfig.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace {
QMutex siteHostMutex;
std::atomic<int> downloadAheadValue {0};

// Until a test sets one: this machine on the default HTTPS port.
QString &siteHostValue()
{
    static QString value = QStringLiteral("127.0.0.1");
    return value;
}
} // namespace

void setTestSiteHost(const QString &host)
{
    QMutexLocker lock(&siteHostMutex);
    siteHostValue() = host;
}

QString BuildConfig::siteHost()
{
    QMutexLocker lock(&siteHostMutex);
    return siteHostValue();
}

void setTestDownloadAhead(int files)
{
    downloadAheadValue.store(files);
}

int BuildConfig::downloadAhead()
{
    return downloadAheadValue.load();
}

QString BuildConfig::applicationVersion()
{
    return QStringLiteral(ZARVENOR_VERSION);
}

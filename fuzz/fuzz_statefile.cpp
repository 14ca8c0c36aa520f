// The update state file reader on any content of ".zarvenor-launcher-state.json".

#include "fuzzsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startFuzzApplication(argc, argv);
    return 0;
}

namespace {
// The client folder: in memory where the system has a tmpfs for it, since every input is
// written to disk and read back.
QString clientFolderTemplate()
{
    const QString memory = QStringLiteral("/dev/shm");
    const QString base
        = QFileInfo(memory).isDir() && QFileInfo(memory).isWritable() ? memory : QDir::tempPath();
    return base + QStringLiteral("/zarvenor-fuzz-statefile-XXXXXX");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir client(clientFolderTemplate());
    static UpdaterService service;
    if (!client.isValid())
        propertyViolated("no temporary client folder");
    UpdaterServiceTestAccess::setClientDirectory(service, client.path());

    QFile file(client.filePath(QStringLiteral(".zarvenor-launcher-state.json")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        propertyViolated("cannot write the state file");
    file.close();

    const QString version = UpdaterServiceTestAccess::readStoredClientVersion(service);
    if (size > 4096 && !version.isEmpty())
        propertyViolated("a state file over 4096 bytes was read");
    return 0;
}

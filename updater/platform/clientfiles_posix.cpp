#include "clientfiles.h"

#include "boundedread.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ClientFiles {

namespace {
// The name as QFile would hand it to the system.
QByteArray systemName(const std::wstring &path)
{
    return QFile::encodeName(QString::fromStdWString(path));
}

EntryType typeOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return EntryType::Link;
    if (S_ISDIR(mode))
        return EntryType::Folder;
    if (S_ISREG(mode))
        return EntryType::RegularFile;
    return EntryType::Other;
}
} // namespace

EntryType entryType(const std::wstring &path)
{
    struct stat status;
    if (::lstat(systemName(path).constData(), &status) == 0)
        return typeOf(status.st_mode);
    return errno == ENOENT || errno == ENOTDIR ? EntryType::Missing : EntryType::Unknown;
}

bool readRegularFile(const std::wstring &path, std::size_t maxSize, std::string &content)
{
    content.clear();
    const QByteArray name = systemName(path);
    // lstat first, so that a device or FIFO is never opened; then the open itself refuses a
    // link and cannot block, and fstat confirms that the entry opened is the one examined.
    struct stat examined;
    if (::lstat(name.constData(), &examined) != 0 || !S_ISREG(examined.st_mode)
        || std::size_t(examined.st_size) > maxSize)
        return false;
    const int fd
        = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;

    struct stat opened;
    const bool ok = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)
        && opened.st_dev == examined.st_dev && opened.st_ino == examined.st_ino
        && std::size_t(opened.st_size) <= maxSize
        && readAtMost(maxSize, content, [fd](char *buffer, std::size_t size) -> long long {
               for (;;) {
                   const ssize_t count = ::read(fd, buffer, size);
                   if (count >= 0 || errno != EINTR)
                       return count;
               }
           });
    ::close(fd);
    return ok;
}

} // namespace ClientFiles

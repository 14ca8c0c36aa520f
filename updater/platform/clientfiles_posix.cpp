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

void SystemHandle::reset(std::intptr_t other)
{
    if (value != none)
        ::close(int(value));
    value = other;
}

long long RegularFile::read(char *buffer, std::size_t size)
{
    for (;;) {
        const ssize_t count = ::read(int(handle.get()), buffer, size);
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

bool LinkCheck::openRegularFile(const std::wstring &relative, RegularFile &file)
{
    file.close();
    const std::size_t lastSlash = relative.rfind(L'/');
    const std::size_t folderLength = lastSlash == std::wstring::npos ? 0 : lastSlash;
    const std::size_t nameStart = lastSlash == std::wstring::npos ? 0 : lastSlash + 1;

    // The entry's folder, opened once for all its entries in a row. Below the root it must be
    // found real by the walk, and the open refuses it if it has become a link since; the root
    // itself may be reached through links.
    if (!openFolder.isValid() || openFolderPath.size() != folderLength
        || relative.compare(0, folderLength, openFolderPath) != 0) {
        openFolder.reset();
        std::wstring folder = relative.substr(0, folderLength);
        int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        if (!folder.empty()) {
            EntryType type = EntryType::Unknown;
            if (!isLinkFree(folder, &type) || type != EntryType::Folder)
                return false;
            flags |= O_NOFOLLOW;
        }
        const int fd = ::open(systemName(root + folder).constData(), flags);
        if (fd < 0)
            return false;
        openFolder.reset(fd);
        openFolderPath = std::move(folder);
    }

    // As readRegularFile: the entry is examined first, so that a device or FIFO is never
    // opened; the open refuses a link and cannot block, and fstat confirms that the entry
    // opened is the one examined.
    const QByteArray name = QFile::encodeName(QString::fromWCharArray(
        relative.data() + nameStart, qsizetype(relative.size() - nameStart)));
    const int folderFd = int(openFolder.get());
    struct stat examined;
    if (::fstatat(folderFd, name.constData(), &examined, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISREG(examined.st_mode))
        return false;
    SystemHandle opened(::openat(
        folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status;
    if (!opened.isValid() || ::fstat(int(opened.get()), &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_dev != examined.st_dev || status.st_ino != examined.st_ino)
        return false;
    file.handle = std::move(opened);
    file.fileSize = status.st_size;
    return true;
}

} // namespace ClientFiles

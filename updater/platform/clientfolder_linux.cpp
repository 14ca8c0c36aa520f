// ClientFolder on Linux descriptors. Folders are held as O_PATH descriptors; a path below one
// is resolved by openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS,
// or, where the kernel has no openat2 (before 5.6), by a walk of openat(O_NOFOLLOW |
// O_DIRECTORY) one component at a time. Entries of a folder are examined with fstatat and
// created, renamed and removed with mkdirat, openat, linkat, renameat and unlinkat relative to
// the folder's descriptor.

#include "clientfolder.h"

#include "clientfolderpaths.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ClientFolder {

namespace {
// Names as QFile hands them to the system.
QByteArray encoded(const std::wstring &text)
{
    return QFile::encodeName(QString::fromStdWString(text));
}

int descriptor(const SystemHandle &handle)
{
    return int(handle.get());
}

Status statusOf(int error)
{
    switch (error) {
    case ENOENT:
        return Status::Missing;
    case ELOOP: // a link on the way (RESOLVE_NO_SYMLINKS, O_NOFOLLOW)
    case EXDEV: // the path would leave the folder (RESOLVE_BENEATH)
        return Status::Escapes;
    case ENOTDIR:
        return Status::NotFolder;
    default:
        return Status::Failed;
    }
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

// Set once openat2 answered ENOSYS: the walk below takes its place from then on.
std::atomic<bool> withoutOpenat2 {false};

// One component `name` in the folder `folder`, not followed. With O_DIRECTORY a link there
// fails with ENOTDIR rather than ELOOP on some kernels: the entry is examined to tell them
// (and an entry replaced meanwhile is opened again).
int openComponent(int folder, const char *name, int flags)
{
    for (int attempt = 0;; ++attempt) {
        const int fd = ::openat(folder, name, flags | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        if (errno == EINTR)
            continue;
        if (errno != ENOTDIR)
            return -1;
        struct stat status;
        if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            errno = errno == ENOENT ? ENOENT : ENOTDIR;
            return -1;
        }
        if (S_ISDIR(status.st_mode) && attempt < 4)
            continue;
        errno = S_ISLNK(status.st_mode) ? ELOOP : ENOTDIR;
        return -1;
    }
}

// The walk without openat2: each folder on the way opened relative to the one before, never
// through a link, and confirmed a folder with fstat; the last component opened with `flags`.
int walkBeneath(int root, const QByteArray &relative, int flags)
{
    SystemHandle current;
    int at = root;
    qsizetype start = 0;
    for (;;) {
        const qsizetype slash = relative.indexOf('/', start);
        const QByteArray component = relative.mid(start, slash < 0 ? qsizetype(-1) : slash - start);
        if (slash < 0)
            return openComponent(at, component.constData(), flags);
        SystemHandle next(openComponent(at, component.constData(), O_PATH | O_DIRECTORY));
        if (!next.isValid())
            return -1;
        struct stat status;
        if (::fstat(descriptor(next), &status) != 0)
            return -1;
        if (!S_ISDIR(status.st_mode)) {
            errno = ENOTDIR;
            return -1;
        }
        current = std::move(next);
        at = descriptor(current);
        start = slash + 1;
    }
}

// Opens `relative` below the folder `root` with `flags` (O_CLOEXEC added), no link followed,
// nothing outside `root` reached. -1 with errno set on failure.
int openBeneath(int root, const QByteArray &relative, int flags)
{
    if (!withoutOpenat2.load(std::memory_order_relaxed)) {
        open_how how {};
        how.flags = std::uint64_t(flags | O_CLOEXEC);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        // EAGAIN: the kernel could not rule out a race with a rename; trying again is safe.
        for (int attempt = 0; attempt < 16; ++attempt) {
            const long fd = ::syscall(SYS_openat2, root, relative.constData(), &how, sizeof how);
            if (fd >= 0)
                return int(fd);
            if (errno == EINTR || errno == EAGAIN)
                continue;
            if (errno != ENOSYS)
                return -1;
            withoutOpenat2.store(true, std::memory_order_relaxed);
            break;
        }
        if (!withoutOpenat2.load(std::memory_order_relaxed))
            return -1;
    }
    return walkBeneath(root, relative, flags);
}

// ENOENT from a call that makes an entry in the folder `folder`: the folder itself has been
// removed since it was opened, so it no longer lies in the client directory; or else another
// failure.
Status removedOrFailed(int folder)
{
    struct stat status;
    return ::fstat(folder, &status) == 0 && status.st_nlink == 0 ? Status::Escapes : Status::Failed;
}

int duplicate(int fd)
{
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

// A name for a temporary file that no manifest entry is likely to have: ".zarvenor-" and 16
// random hexadecimal digits. Short whatever the target's name, so that it never exceeds the
// file system's limit for a name.
QByteArray makeTemporaryName()
{
    unsigned char random[8] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random)) {
        // No entropy yet this early after boot: a name from the clock and the process is still
        // unique enough, since the file is created exclusively and another name tried.
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const unsigned long long mix = (unsigned long long)now.tv_nsec
            ^ ((unsigned long long)now.tv_sec << 20) ^ ((unsigned long long)::getpid() << 40);
        for (std::size_t i = 0; i < sizeof random; ++i)
            random[i] = (unsigned char)(mix >> (8 * i));
    }
    return QByteArrayLiteral(".zarvenor-")
        + QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex()
        + QByteArrayLiteral(".tmp");
}

bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t count = ::write(fd, data, size);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (count == 0) {
            errno = ENOSPC;
            return false;
        }
        data += count;
        size -= std::size_t(count);
    }
    return true;
}

// Copies what is left of `from` into `to`: copy_file_range inside the kernel where the file
// systems allow it, read and write otherwise.
bool copyContent(int from, int to)
{
    bool inKernel = true;
    char buffer[65536];
    for (;;) {
        if (inKernel) {
            const ssize_t count = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
            if (count > 0)
                continue;
            if (count == 0)
                return true;
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP
                && errno != EPERM)
                return false;
            inKernel = false;
        }
        const ssize_t count = ::read(from, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (count == 0)
            return true;
        if (!writeAll(to, buffer, std::size_t(count)))
            return false;
    }
}

// Opens the regular file `name` of the folder `folder` for reading into `handle` and `status`.
// Examined first, so that a FIFO, socket or device is never opened; opened without following
// a link and without blocking; and confirmed with fstat to be the file examined.
Status openRegular(int folder, const QByteArray &name, SystemHandle &handle, struct stat &status)
{
    struct stat examined;
    if (::fstatat(folder, name.constData(), &examined, AT_SYMLINK_NOFOLLOW) != 0)
        return statusOf(errno);
    if (S_ISLNK(examined.st_mode))
        return Status::Escapes;
    if (!S_ISREG(examined.st_mode))
        return Status::WrongType;
    SystemHandle opened(openComponent(folder, name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (!opened.isValid())
        return statusOf(errno);
    if (::fstat(descriptor(opened), &status) != 0)
        return Status::Failed;
    if (!S_ISREG(status.st_mode) || status.st_dev != examined.st_dev
        || status.st_ino != examined.st_ino)
        return Status::WrongType;
    handle = std::move(opened);
    return Status::Done;
}
} // namespace

void SystemHandle::reset(std::intptr_t other)
{
    if (value != none)
        ::close(int(value));
    value = other;
}

long long InputFile::read(char *buffer, std::size_t size)
{
    for (;;) {
        const ssize_t count = ::read(descriptor(handle), buffer, size);
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

bool OutputFile::write(const char *data, std::size_t size)
{
    return isOpen() && writeAll(descriptor(file), data, size);
}

Status OutputFile::install()
{
    if (!isOpen())
        return Status::Failed;
    const int fd = descriptor(file);
    const int at = descriptor(folder);
    const QByteArray target = encoded(name);

    // EINVAL and EROFS: a file that cannot be flushed (a special file system); nothing is lost
    // that a flush would have kept.
    if (::fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        discard();
        return Status::Failed;
    }

    if (temporaryName.empty()) {
        // An unnamed file gets a name first. Where nothing is under the target's name the file
        // is linked there directly; otherwise under a temporary name, which the rename below
        // moves over the target. AT_EMPTY_PATH links the descriptor itself; kernels before
        // 6.10 allow that only with CAP_DAC_READ_SEARCH, and the descriptor's entry in
        // /proc/self/fd is the same file for everyone else.
        const QByteArray procPath = "/proc/self/fd/" + QByteArray::number(fd);
        const auto linkAs = [&](const QByteArray &as) {
            if (::linkat(fd, "", at, as.constData(), AT_EMPTY_PATH) == 0)
                return 0;
            if (errno != ENOENT && errno != EPERM)
                return errno;
            if (::linkat(AT_FDCWD, procPath.constData(), at, as.constData(), AT_SYMLINK_FOLLOW)
                == 0)
                return 0;
            return errno;
        };
        int error = linkAs(target);
        if (error == 0) {
            file.reset();
            folder.reset();
            return Status::Done;
        }
        for (int attempt = 0; error == EEXIST && attempt < 16; ++attempt) {
            const QByteArray temporary = makeTemporaryName();
            error = linkAs(temporary);
            if (error == 0)
                this->temporaryName = QString::fromLocal8Bit(temporary).toStdWString();
        }
        if (error != 0) {
            discard();
            return Status::Failed;
        }
    }

    const QByteArray temporary = encoded(temporaryName);
    if (::renameat(at, temporary.constData(), at, target.constData()) != 0) {
        discard();
        return Status::Failed;
    }
    temporaryName.clear();
    file.reset();
    folder.reset();
    return Status::Done;
}

void OutputFile::discard()
{
    if (!temporaryName.empty() && folder.isValid())
        ::unlinkat(descriptor(folder), encoded(temporaryName).constData(), 0);
    temporaryName.clear();
    name.clear();
    file.reset();
    folder.reset();
}

Status Folder::open(const std::wstring &path, Folder &folder)
{
    folder.folderHandle.reset();
    if (path.empty())
        return Status::Missing;
    const int fd = ::open(encoded(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Status::Missing
            : errno == ENOTDIR ? Status::NotFolder
                               : Status::Failed;
    folder.folderHandle.reset(fd);
    return Status::Done;
}

Status Folder::openFolder(const std::wstring &relative, Folder &folder) const
{
    folder.folderHandle.reset();
    if (!isOpen())
        return Status::Failed;
    if (relative.empty()) {
        const int fd = duplicate(descriptor(folderHandle));
        if (fd < 0)
            return Status::Failed;
        folder.folderHandle.reset(fd);
        return Status::Done;
    }
    if (!isRelativePath(relative))
        return Status::Escapes;
    const int fd = openBeneath(descriptor(folderHandle), encoded(relative), O_PATH | O_DIRECTORY);
    if (fd < 0)
        return statusOf(errno);
    folder.folderHandle.reset(fd);
    return Status::Done;
}

Status Folder::makeFolders(const std::wstring &relative, Folder &folder) const
{
    const Status found = openFolder(relative, folder);
    if (found != Status::Missing)
        return found;

    // Some folder on the way is missing: from the top, each component opened relative to its
    // parent, and made there first where it is missing.
    Folder current;
    Status status = openFolder(std::wstring(), current);
    std::size_t start = 0;
    while (status == Status::Done) {
        const std::size_t slash = relative.find(L'/', start);
        const QByteArray component
            = encoded(relative.substr(start, slash == std::wstring::npos ? slash : slash - start));
        const int at = descriptor(current.folderHandle);
        int fd = openBeneath(at, component, O_PATH | O_DIRECTORY);
        // Missing: made here, then opened. An entry that comes and goes under the name
        // between the two (someone else is replacing it, with a link or anything else) is
        // given a few more tries and then taken for what it most likely is.
        for (int attempt = 0; fd < 0 && errno == ENOENT; ++attempt) {
            if (attempt == 4)
                return Status::Escapes;
            // The system's default permissions for a new folder: 0777 less the umask.
            if (::mkdirat(at, component.constData(), 0777) != 0 && errno != EEXIST)
                return errno == ENOENT ? removedOrFailed(at) : statusOf(errno);
            fd = openBeneath(at, component, O_PATH | O_DIRECTORY);
        }
        if (fd < 0)
            return statusOf(errno);
        current.folderHandle.reset(fd);
        if (slash == std::wstring::npos) {
            folder = std::move(current);
            return Status::Done;
        }
        start = slash + 1;
    }
    return status;
}

EntryType Folder::entryType(const std::wstring &name) const
{
    if (!isOpen() || !isName(name))
        return EntryType::Unknown;
    struct stat status;
    if (::fstatat(descriptor(folderHandle), encoded(name).constData(), &status, AT_SYMLINK_NOFOLLOW)
        == 0)
        return typeOf(status.st_mode);
    return errno == ENOENT ? EntryType::Missing : EntryType::Unknown;
}

Status Folder::openFile(const std::wstring &relative, InputFile &file) const
{
    file.close();
    if (!isOpen())
        return Status::Failed;
    if (!isRelativePath(relative))
        return Status::Escapes;
    std::wstring folderPart;
    std::wstring name;
    splitLast(relative, folderPart, name);
    Folder parent;
    if (!folderPart.empty()) {
        const Status opened = openFolder(folderPart, parent);
        if (opened != Status::Done)
            return opened;
    }
    const int at = descriptor(folderPart.empty() ? folderHandle : parent.folderHandle);
    struct stat status;
    const Status opened = openRegular(at, encoded(name), file.handle, status);
    if (opened == Status::Done)
        file.fileSize = status.st_size;
    return opened;
}

Status Folder::createFile(const std::wstring &name, OutputFile &file) const
{
    file.discard();
    if (!isOpen())
        return Status::Failed;
    if (!isName(name))
        return Status::Escapes;
    const int at = descriptor(folderHandle);

    // An existing regular file's permissions are taken over once the file is made; until then
    // the new file is private, as an atomic save makes it.
    struct stat existing;
    const bool replacesFile
        = ::fstatat(at, encoded(name).constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(existing.st_mode);
    const mode_t mode = replacesFile ? 0600 : 0666;

    SystemHandle folderCopy(duplicate(at));
    if (!folderCopy.isValid())
        return Status::Failed;

    int fd = ::openat(at, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    QByteArray temporary;
    // No unnamed files on this file system (EOPNOTSUPP; EISDIR or ENOENT from kernels that do
    // not know O_TMPFILE): a file under a temporary name, created exclusively.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == ENOENT || errno == EINVAL)) {
        for (int attempt = 0; attempt < 16; ++attempt) {
            temporary = makeTemporaryName();
            fd = ::openat(at, temporary.constData(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd >= 0 || errno != EEXIST)
                break;
        }
    }
    if (fd < 0)
        return errno == ENOENT ? removedOrFailed(at) : statusOf(errno);

    file.folder = std::move(folderCopy);
    file.file.reset(fd);
    file.name = name;
    file.temporaryName = QString::fromLocal8Bit(temporary).toStdWString();
    if (replacesFile && ::fchmod(fd, existing.st_mode & 0777) != 0) {
        file.discard();
        return Status::Failed;
    }
    return Status::Done;
}

Status Folder::copyFile(const std::wstring &from, const std::wstring &to) const
{
    if (!isOpen())
        return Status::Failed;
    if (!isName(from) || !isName(to))
        return Status::Escapes;
    const int at = descriptor(folderHandle);
    SystemHandle source;
    struct stat status;
    const Status opened = openRegular(at, encoded(from), source, status);
    if (opened != Status::Done)
        return opened;

    const QByteArray target = encoded(to);
    SystemHandle copy(::openat(
        at, target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy.isValid())
        return Status::Failed;
    if (!copyContent(descriptor(source), descriptor(copy))
        || ::fchmod(descriptor(copy), status.st_mode & 0777) != 0) {
        copy.reset();
        ::unlinkat(at, target.constData(), 0);
        return Status::Failed;
    }
    return Status::Done;
}

Status Folder::removeFile(const std::wstring &name) const
{
    if (!isOpen())
        return Status::Failed;
    if (!isName(name))
        return Status::Escapes;
    if (::unlinkat(descriptor(folderHandle), encoded(name).constData(), 0) == 0)
        return Status::Done;
    // Linux answers EISDIR for a folder; POSIX allows EPERM as well, which also means a
    // refusal.
    if (errno == EISDIR || (errno == EPERM && entryType(name) == EntryType::Folder))
        return Status::WrongType;
    return errno == ENOENT ? Status::Missing : Status::Failed;
}

} // namespace ClientFolder

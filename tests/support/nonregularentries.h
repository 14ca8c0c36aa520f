#pragma once

// POSIX: the entries of a folder that are neither files nor folders, made for a test: a FIFO,
// a bound UNIX socket (its listener closed again) and a character device with /dev/null's
// numbers (root only).

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstddef>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

// Makes the entry `kind` ("fifo", "socket" or "device") at `path`; false when it cannot.
inline bool makeNonRegularEntry(const QString &kind, const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(name.constData(), 0666) == 0;
    if (kind == QLatin1String("device"))
        return ::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    if (kind != QLatin1String("socket"))
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (std::size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::copy(name.cbegin(), name.cend(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

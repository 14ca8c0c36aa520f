#pragma once

// Linux: every access to a folder and the entries directly in it, as inotify reports it
// (open, read, write, create, remove, rename, attribute change), so that a test can show that
// nothing there was read or written. Binds root as well. Examining an entry (stat, lstat)
// is no access.

#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/inotify.h>
#include <unistd.h>

class FileAccessWatch
{
public:
    explicit FileAccessWatch(const QString &folder) : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd >= 0)
            watch = ::inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_ALL_EVENTS);
    }
    ~FileAccessWatch()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FileAccessWatch(const FileAccessWatch &) = delete;
    FileAccessWatch &operator=(const FileAccessWatch &) = delete;

    bool isValid() const { return fd >= 0 && watch >= 0; }

    // The accesses since construction or the last call, one "<what> <name>" each ("open
    // victim.bin", "create deep"; the folder itself has the name "."), in order.
    QStringList accesses()
    {
        QStringList seen;
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count <= 0)
                return seen;
            for (ssize_t at = 0; at < count;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                const QString name
                    = event->len ? QFile::decodeName(event->name) : QStringLiteral(".");
                for (const auto &[mask, what] : kinds) {
                    if (event->mask & mask)
                        seen.append(QLatin1String(what) + u' ' + name);
                }
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    static constexpr struct
    {
        uint32_t mask;
        const char *what;
    } kinds[]
        = {{IN_OPEN, "open"}, {IN_ACCESS, "read"}, {IN_MODIFY, "write"}, {IN_ATTRIB, "attributes"},
            {IN_CREATE, "create"}, {IN_DELETE, "remove"}, {IN_MOVED_FROM, "move from"},
            {IN_MOVED_TO, "move to"}, {IN_DELETE_SELF, "remove"}, {IN_MOVE_SELF, "move"}};

    int fd = -1;
    int watch = -1;
};

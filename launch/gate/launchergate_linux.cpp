// The launch gate on Linux: fork, hand over the record, then exec with exactly three
// descriptors beyond standard input, output and error.
//
// The forked child stands for the suspended process of the Windows gate: it waits on a
// "go" pipe until the launcher has written the whole record into the handoff pipe, and only
// then marks every descriptor close-on-exec except the three it must keep, and execs the
// client. An exec failure comes back through a close-on-exec error pipe, so a start counts
// only when the client program is really running. Between fork and exec the child calls
// async-signal-safe functions only (the launcher has other threads).

#include "launchergate.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace LauncherGate {

namespace {
constexpr unsigned int closeRangeCloexec = 1U << 2; // CLOSE_RANGE_CLOEXEC, Linux 5.11

void closeFd(int &fd)
{
    if (fd > 0) {
        ::close(fd);
        fd = -1;
    }
}

// Moves a new descriptor above standard input, output and error, which may be closed in the
// launcher; every descriptor of the gate stays close-on-exec.
int aboveStandard(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

bool makePipe(int &readEnd, int &writeEnd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readEnd = aboveStandard(fds[0]);
    writeEnd = aboveStandard(fds[1]);
    return readEnd >= 0 && writeEnd >= 0;
}

// Read end of a pipe whose write end this process keeps open until it ends: what the client
// gets to watch the launcher on kernels without pidfds. Made on first use, never closed.
int launcherLifetimeReadEnd()
{
    static const int readEnd = [] {
        int readFd = -1;
        int writeFd = -1;
        if (!makePipe(readFd, writeFd)) {
            closeFd(readFd);
            closeFd(writeFd);
            return -1;
        }
        return readFd;
    }();
    return readEnd;
}

// A descriptor through which the client can watch the launcher: a pidfd of this process
// (readable once it has ended), or a pipe that reaches end-of-file when it ends.
int openLauncherWatch()
{
#ifdef SYS_pidfd_open
    const long pidfd = ::syscall(SYS_pidfd_open, ::getpid(), 0);
    if (pidfd >= 0)
        return aboveStandard(int(pidfd));
#endif
    const int lifetime = launcherLifetimeReadEnd();
    return lifetime < 0 ? -1 : ::fcntl(lifetime, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

bool writeAll(int fd, const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

void reapBlocking(pid_t pid)
{
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
}

// Downloaded files are written with the default mode, without any execute bit.
void ensureOwnerCanExecute(const QByteArray &path)
{
    struct stat info;
    if (::stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode)
        && (info.st_mode & S_IXUSR) == 0)
        ::chmod(path.constData(), (info.st_mode & 07777) | S_IXUSR);
}

// The forked child, until exec. Async-signal-safe calls only; never returns.
[[noreturn]] void runChild(int goRead, int errorWrite, const char *path, char *const argv[],
    const char *workingDirectory, const int kept[3], rlim_t fdLimit)
{
    char go = 0;
    ssize_t n;
    do {
        n = ::read(goRead, &go, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1 || go != 'g')
        ::_exit(1);

    int error = 0;
    if (workingDirectory && ::chdir(workingDirectory) != 0)
        error = errno;

    if (error == 0) {
        // Standard input, output and error stay as they are; where one is closed, or holds
        // a close-on-exec descriptor of the launcher's own, the client gets /dev/null there.
        int devNull = -1;
        for (int fd = STDIN_FILENO; fd <= STDERR_FILENO && error == 0; ++fd) {
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags != -1 && (flags & FD_CLOEXEC) == 0)
                continue;
            if (devNull < 0)
                devNull = ::open("/dev/null", O_RDWR);
            if (devNull < 0 || (devNull != fd && ::dup2(devNull, fd) < 0))
                error = errno;
        }
        if (devNull > STDERR_FILENO)
            ::close(devNull);
    }

    if (error == 0) {
        // Every descriptor is closed by the exec except the three the client keeps.
        if (::syscall(SYS_close_range, 3U, ~0U, closeRangeCloexec) != 0) {
            for (rlim_t fd = 3; fd < fdLimit; ++fd)
                ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
        }
        for (int i = 0; i < 3; ++i) {
            if (::fcntl(kept[i], F_SETFD, 0) != 0)
                error = errno;
        }
    }

    if (error == 0) {
        // The launcher's own signal set-up is not the client's business.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(path, argv, environ);
        error = errno;
    }
    ssize_t ignored = ::write(errorWrite, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

// Descriptors of one start that the launcher does not keep.
struct TransientFds
{
    int pipeRead = -1;
    int pipeWrite = -1;
    int launcherWatch = -1;
    int goRead = -1;
    int goWrite = -1;
    int errorRead = -1;
    int errorWrite = -1;

    ~TransientFds()
    {
        for (int *fd :
            {&goRead, &goWrite, &errorRead, &errorWrite, &launcherWatch, &pipeWrite, &pipeRead})
            closeFd(*fd);
    }
};
} // namespace

PendingLaunch::~PendingLaunch()
{
    if (authorizedEvent > 0)
        ::close(int(authorizedEvent));
    if (process > 0) {
        const pid_t pid = pid_t(process);
        pid_t reaped;
        do {
            reaped = ::waitpid(pid, nullptr, WNOHANG);
        } while (reaped < 0 && errno == EINTR);
        // A client that keeps running after its launch has been released (it confirmed, or
        // its time ran out) is reaped by a waiting thread as soon as it ends.
        if (reaped == 0) {
            try {
                std::thread(reapBlocking, pid).detach();
            } catch (const std::system_error &) {
                // No thread to be had: the ended client stays a zombie until the launcher ends.
            }
        }
    }
}

bool startClient(
    const std::wstring &executable, const std::wstring &workingDirectory, PendingLaunch &launch)
{
    const QByteArray path = QFile::encodeName(QString::fromStdWString(executable));
    const QByteArray directory = QFile::encodeName(QString::fromStdWString(workingDirectory));
    ensureOwnerCanExecute(path);

    // Semaphore semantics off: the counter stays non-zero once the client has written to it,
    // so every later poll sees the confirmation.
    const int event = aboveStandard(::eventfd(0, EFD_CLOEXEC));
    if (event < 0)
        return false;
    launch.authorizedEvent = event;

    TransientFds fds;
    if (!makePipe(fds.pipeRead, fds.pipeWrite))
        return false;
    fds.launcherWatch = openLauncherWatch();
    if (fds.launcherWatch < 0)
        return false;
    if (!makePipe(fds.goRead, fds.goWrite) || !makePipe(fds.errorRead, fds.errorWrite))
        return false;

    std::string handleOption = "--launcher-handle=" + std::to_string(fds.pipeRead);
    char *argv[] = {const_cast<char *>(path.constData()), handleOption.data(), nullptr};
    const int kept[3] = {fds.pipeRead, fds.launcherWatch, event};
    rlimit limit = {};
    const rlim_t fdLimit
        = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        ? limit.rlim_cur
        : 65536;

    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        ::close(fds.goWrite);
        ::close(fds.errorRead);
        runChild(fds.goRead, fds.errorWrite, path.constData(), argv,
            directory.isEmpty() ? nullptr : directory.constData(), kept, fdLimit);
    }
    closeFd(fds.goRead);
    closeFd(fds.errorWrite);

    LaunchHandoff record;
    record.magic = handoffMagic;
    record.clientProcessId = std::uint32_t(pid);
    record.launcherProcess = std::uint64_t(fds.launcherWatch);
    record.authorizedEvent = std::uint64_t(event);
    const HandoffBytes bytes = encodeHandoff(record);
    const bool delivered = writeAll(fds.pipeWrite, bytes.data(), bytes.size());

    // Without the go byte the child ends with exit code 1 before it runs the client.
    const bool released = delivered && writeAll(fds.goWrite, "g", 1);
    closeFd(fds.goWrite);

    int childError = 0;
    ssize_t n;
    do {
        n = ::read(fds.errorRead, &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    const bool running = released && n == 0;

    if (!running) {
        // Otherwise the child is already on its way out through _exit.
        if (n < 0)
            ::kill(pid, SIGKILL);
        reapBlocking(pid);
        return false;
    }
    launch.process = pid;
    return true;
}

bool isAuthorized(const PendingLaunch &launch)
{
    if (launch.authorizedEvent <= 0)
        return false;
    pollfd query {int(launch.authorizedEvent), POLLIN, 0};
    return ::poll(&query, 1, 0) == 1 && (query.revents & POLLIN) != 0;
}

bool hasEnded(const PendingLaunch &launch)
{
    if (launch.process <= 0)
        return false;
    // WNOWAIT leaves the ended client to be reaped when the launch is released, so the
    // question can be asked again with the same answer.
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    return ::waitid(P_PID, id_t(launch.process), &info, WEXITED | WNOHANG | WNOWAIT) == 0
        && info.si_pid == pid_t(launch.process);
}

} // namespace LauncherGate

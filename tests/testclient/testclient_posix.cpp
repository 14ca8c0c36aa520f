/*
 * Linux side of the test client: handles are inherited file descriptors, inspected through /proc
 * and poll, and files are found beside the executable. The descriptor number from the command line
 * leads to the 24-byte record, whose values then go to the launcher and event checks.
 * checkLauncherHandle() stores the descriptor that launcherEnded() later waits on.
 * describeHandles() may take a byte from the pipe, so it has to run after readRecord().
 */
#include "testclientplatform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char handleOption[] = "--launcher-handle=";

std::string linkTarget(const std::string &path)
{
    char buffer[512];
    // readlink() adds no terminating zero, so the string is built from the returned length; a
    // target over 511 bytes is cut.
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n < 0 ? std::string() : std::string(buffer, std::size_t(n));
}

std::string fdTarget(int fd)
{
    return linkTarget("/proc/self/fd/" + std::to_string(fd));
}

bool isOpen(std::uint64_t value)
{
    // The range is checked before the cast: 4294967297 would otherwise narrow to 1 and pass as
    // standard output.
    return value <= 0x7fffffff && ::fcntl(int(value), F_GETFD) != -1;
}

std::vector<int> openDescriptors()
{
    std::vector<int> fds;
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return fds;
    // Listing the folder opens a descriptor of its own, which must not be reported as inherited.
    const int own = ::dirfd(dir);
    while (dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own)
            fds.push_back(fd);
    }
    ::closedir(dir);
    std::sort(fds.begin(), fds.end());
    return fds;
}
} // namespace

TestClientPlatform::TestClientPlatform(int argc, char **argv) : arguments(argv, argv + argc)
{
    std::string self = linkTarget("/proc/self/exe");
    // Keeps the trailing slash, so names can be appended directly: "/tmp/a/cliente.exe" gives
    // "/tmp/a/".
    folder = self.substr(0, self.rfind('/') + 1);
}

std::string TestClientPlatform::readFileBeside(const std::string &name) const
{
    std::ifstream in(folder + name);
    std::ostringstream text;
    // A missing file gives an empty string, with which readMode() keeps its default mode.
    text << in.rdbuf();
    return text.str();
}

bool TestClientPlatform::fileExistsBeside(const std::string &name) const
{
    return ::access((folder + name).c_str(), F_OK) == 0;
}

void TestClientPlatform::writeReport(const std::string &text) const
{
    const std::string target = folder + "testclient-report.txt";
    const std::string temporary = target + ".part";
    {
        // The inner block closes and flushes the stream before the rename, so a reader of the
        // final name finds the whole report.
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
    }
    std::rename(temporary.c_str(), target.c_str());
}

void TestClientPlatform::describeCommandLine(std::ostream &report) const
{
    report << "argc=" << arguments.size() << '\n';
    for (std::size_t i = 1; i < arguments.size(); ++i)
        report << "arg" << i << '=' << arguments[i] << '\n';
    const bool form = arguments.size() == 2
        && arguments[1].compare(0, sizeof handleOption - 1, handleOption) == 0;
    report << "cmdlineform=" << (form ? "ok" : "bad") << '\n';
}

std::uint64_t TestClientPlatform::handleFromCommandLine() const
{
    if (arguments.size() < 2 || arguments[1].compare(0, sizeof handleOption - 1, handleOption) != 0)
        return 0;
    return std::strtoull(arguments[1].c_str() + sizeof handleOption - 1, nullptr, 10);
}

bool TestClientPlatform::readRecord(std::uint64_t pipeHandle, unsigned char record[24]) const
{
    if (!isOpen(pipeHandle))
        return false;
    // A pipe may deliver the record in pieces, for example 10 bytes and then 14. End of file
    // before byte 24 is a failure, and the bytes read so far stay in the record.
    std::size_t done = 0;
    while (done < 24) {
        const ssize_t n = ::read(int(pipeHandle), record + done, 24 - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

std::uint32_t TestClientPlatform::ownProcessId() const
{
    return std::uint32_t(::getpid());
}

std::string TestClientPlatform::currentDirectory() const
{
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

bool TestClientPlatform::checkLauncherHandle(std::uint64_t value, std::ostream &report)
{
    if (!isOpen(value))
        return false;
    launcher = value;
    const std::string target = fdTarget(int(value));
    if (target == "anon_inode:[pidfd]") {
        report << "launcherkind=pidfd\n";
        std::ifstream info("/proc/self/fdinfo/" + std::to_string(value));
        std::string line;
        long pid = -1;
        while (std::getline(info, line)) {
            if (line.compare(0, 4, "Pid:") == 0)
                pid = std::strtol(line.c_str() + 4, nullptr, 10);
        }
        report << "launcherpid=" << pid << '\n';
        // The pidfd must refer to this process's direct parent; without a "Pid:" line, pid stays
        // -1 and the check fails.
        return pid == long(::getppid());
    }
    if (target.compare(0, 5, "pipe:") == 0) {
        report << "launcherkind=pipe\n";
        return true;
    }
    report << "launcherkind=" << target << '\n';
    return false;
}

bool TestClientPlatform::checkEventHandle(std::uint64_t value, std::ostream &report)
{
    if (!isOpen(value))
        return false;
    const std::string target = fdTarget(int(value));
    report << "eventkind=" << (target == "anon_inode:[eventfd]" ? "eventfd" : target) << '\n';
    pollfd query {int(value), POLLIN, 0};
    // With a zero timeout poll() only looks: an eventfd is readable once its counter is above
    // zero, and the counter is left unchanged.
    const bool signalled = ::poll(&query, 1, 0) == 1;
    report << "eventinitially=" << (signalled ? "signalled" : "clear") << '\n';
    return target == "anon_inode:[eventfd]" && !signalled;
}

void TestClientPlatform::describeHandles(
    std::uint64_t pipeHandle, const std::vector<std::uint64_t> &, std::ostream &report) const
{
    const std::vector<int> fds = openDescriptors();
    report << "fds=";
    for (std::size_t i = 0; i < fds.size(); ++i)
        report << (i ? "," : "") << fds[i];
    report << '\n';
    // Both ends of a pipe have the same "pipe:[inode]" target, so a match on another descriptor
    // reveals an inherited write end or a duplicate.
    const std::string pipe = isOpen(pipeHandle) ? fdTarget(int(pipeHandle)) : std::string();
    int sharing = 0;
    for (int fd : fds) {
        const std::string target = fdTarget(fd);
        report << "fd." << fd << '=' << target << '\n';
        if (std::uint64_t(fd) != pipeHandle && !pipe.empty() && target == pipe)
            ++sharing;
    }
    report << "pipeothers=" << sharing << '\n';

    // Once the launcher has closed its write end, no writer is left anywhere unless this
    // process inherited one: the pipe then reaches end-of-file.
    bool endOfFile = false;
    if (isOpen(pipeHandle)) {
        pollfd query {int(pipeHandle), POLLIN, 0};
        if (::poll(&query, 1, 5000) == 1) {
            char byte;
            // Only a read of 0 bytes counts as end of file; a surplus byte after the record gives
            // "no", as does a 5 s timeout.
            endOfFile = ::read(int(pipeHandle), &byte, 1) == 0;
        }
    }
    report << "pipeeof=" << (endOfFile ? "yes" : "no") << '\n';
}

void TestClientPlatform::signalEvent(std::uint64_t value) const
{
    // An eventfd takes writes of 8 bytes and adds the value to its counter, which wakes whoever
    // polls it.
    const std::uint64_t one = 1;
    ssize_t ignored = ::write(int(value), &one, sizeof one);
    (void)ignored;
}

bool TestClientPlatform::launcherEnded(int waitMs) const
{
    // Without a launcher descriptor it still sleeps, because waitForStop() counts each call as 50
    // ms of the lifetime limit.
    if (launcher == 0) {
        sleepMs(waitMs);
        return false;
    }
    pollfd query {int(launcher), POLLIN, 0};
    // A pidfd becomes readable when its process ends; a pipe reports a hangup once its last writer
    // closes, even though only POLLIN is requested.
    return ::poll(&query, 1, waitMs) == 1;
}

void TestClientPlatform::sleepMs(int ms) const
{
    ::usleep(useconds_t(ms) * 1000);
}

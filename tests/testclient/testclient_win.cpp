/*
 * Answers the test client's questions about its process on Windows and writes the findings as
 * key=value lines. Handles arrive as plain 64-bit numbers, are turned into HANDLEs at each use,
 * and are never closed here. The constructor works out the folder that the file methods build
 * their paths on. checkLauncherHandle() must accept a handle before launcherEnded() can report
 * anything but false, since that is the one place the launcher handle is stored.
 */
#include "testclientplatform.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "winfiles.h"

namespace {
const wchar_t handleOption[] = L"--launcher-handle=";

HANDLE toHandle(std::uint64_t value)
{
    return reinterpret_cast<HANDLE>(std::uintptr_t(value));
}

// Tells only that the number is an open handle in this process, not what kind of object it refers
// to. Zero is turned away before the system is asked.
bool isValidHandle(std::uint64_t value)
{
    DWORD flags = 0;
    return value != 0 && GetHandleInformation(toHandle(value), &flags) != 0;
}

// The part of the command line after the quoted executable path, or an empty text when the
// line does not start with a quoted path followed by one space.
std::wstring afterQuotedPath(const std::wstring &line)
{
    if (line.size() < 3 || line[0] != L'"')
        return std::wstring();
    const std::size_t close = line.find(L'"', 1);
    if (close == std::wstring::npos || close + 1 >= line.size() || line[close + 1] != L' ')
        return std::wstring();
    // Skips the closing quote and the one space: "C:\a.exe" --x gives --x. A second space would
    // stay in the result and spoil the option match.
    return line.substr(close + 2);
}
} // namespace

TestClientPlatform::TestClientPlatform(int argc, char **argv) : arguments(argv, argv + argc)
{
    wchar_t path[MAX_PATH * 2] = {};
    GetModuleFileNameW(nullptr, path, DWORD(sizeof path / sizeof path[0]));
    std::wstring self(path);
    folder = utf8(self.substr(0, self.find_last_of(L"\\/") + 1));
}

std::string TestClientPlatform::readFileBeside(const std::string &name) const
{
    return readFile(wide(folder + name));
}

bool TestClientPlatform::fileExistsBeside(const std::string &name) const
{
    // A folder of that name counts as existing too.
    return GetFileAttributesW(wide(folder + name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void TestClientPlatform::writeReport(const std::string &text) const
{
    const std::wstring target = wide(folder + "testclient-report.txt");
    const std::wstring temporary = target + L".part";
    if (FILE *out = _wfopen(temporary.c_str(), L"wb")) {
        // The text goes to the .part file first, and that file is closed before the move, so a
        // reader polling for the report doesn't find it half written.
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
        MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
}

void TestClientPlatform::describeCommandLine(std::ostream &report) const
{
    const std::wstring line = GetCommandLineW();
    report << "commandline=" << utf8(line) << '\n';
    const std::wstring rest = afterQuotedPath(line);
    // Needs the option, at least one digit and nothing after the digits: --launcher-handle=120 is
    // ok, while a trailing space or second argument makes it bad.
    bool form = rest.compare(0, wcslen(handleOption), handleOption) == 0
        && rest.size() > wcslen(handleOption);
    for (std::size_t i = wcslen(handleOption); form && i < rest.size(); ++i)
        form = rest[i] >= L'0' && rest[i] <= L'9';
    report << "cmdlineform=" << (form ? "ok" : "bad") << '\n';
}

std::uint64_t TestClientPlatform::handleFromCommandLine() const
{
    const std::wstring rest = afterQuotedPath(GetCommandLineW());
    if (rest.compare(0, wcslen(handleOption), handleOption) != 0)
        return 0;
    // Parsing stops at the first non-digit, so 120 followed by other text still yields 120 here,
    // though describeCommandLine() calls that form bad.
    return std::wcstoull(rest.c_str() + wcslen(handleOption), nullptr, 10);
}

bool TestClientPlatform::readRecord(std::uint64_t pipeHandle, unsigned char record[24]) const
{
    if (!isValidHandle(pipeHandle))
        return false;
    DWORD done = 0;
    // A pipe read may return fewer bytes than asked, say 10 and then 14, so reading goes on until
    // all 24 are in.
    while (done < 24) {
        DWORD n = 0;
        if (!ReadFile(toHandle(pipeHandle), record + done, 24 - done, &n, nullptr) || n == 0)
            return false;
        done += n;
    }
    return true;
}

std::uint32_t TestClientPlatform::ownProcessId() const
{
    return std::uint32_t(GetCurrentProcessId());
}

std::string TestClientPlatform::currentDirectory() const
{
    wchar_t buffer[MAX_PATH * 2] = {};
    const DWORD n = GetCurrentDirectoryW(DWORD(sizeof buffer / sizeof buffer[0]), buffer);
    return utf8(std::wstring(buffer, n));
}

bool TestClientPlatform::checkLauncherHandle(std::uint64_t value, std::ostream &report)
{
    if (!isValidHandle(value))
        return false;
    // Stored before the process is queried, so launcherEnded() has it even when this check returns
    // false.
    launcher = value;
    const DWORD pid = GetProcessId(toHandle(value));
    DWORD exitCode = 0;
    const bool running
        = GetExitCodeProcess(toHandle(value), &exitCode) != 0 && exitCode == STILL_ACTIVE;
    report << "launcherpid=" << pid << '\n';
    report << "launcherrunning=" << (running ? "yes" : "no") << '\n';
    return pid != 0 && running;
}

bool TestClientPlatform::checkEventHandle(std::uint64_t value, std::ostream &report)
{
    if (!isValidHandle(value))
        return false;
    // A zero timeout polls the event without blocking.
    const DWORD state = WaitForSingleObject(toHandle(value), 0);
    report << "eventinitially="
           << (state == WAIT_TIMEOUT           ? "clear"
                      : state == WAIT_OBJECT_0 ? "signalled"
                                               : "error")
           << '\n';
    return state == WAIT_TIMEOUT;
}

void TestClientPlatform::describeHandles(
    std::uint64_t pipeHandle, const std::vector<std::uint64_t> &decoys, std::ostream &report) const
{
    for (std::uint64_t decoy : decoys)
        report << "decoy." << decoy << '=' << (isValidHandle(decoy) ? "valid" : "invalid") << '\n';

    // Once the launcher has closed its write end, no writer is left anywhere unless this
    // process inherited one: the pipe then reports itself broken.
    bool broken = false;
    for (int waited = 0; waited < 5000 && !broken; waited += 20) {
        DWORD available = 0;
        // Peeking neither blocks nor removes data. Any error other than a broken pipe keeps the
        // loop polling, for at most 250 rounds of 20 ms.
        if (!PeekNamedPipe(toHandle(pipeHandle), nullptr, 0, nullptr, &available, nullptr))
            broken = GetLastError() == ERROR_BROKEN_PIPE;
        if (!broken)
            Sleep(20);
    }
    report << "pipeeof=" << (broken ? "yes" : "no") << '\n';
}

void TestClientPlatform::signalEvent(std::uint64_t value) const
{
    SetEvent(toHandle(value));
}

bool TestClientPlatform::launcherEnded(int waitMs) const
{
    // Sleeps the full time, then looks once.
    Sleep(DWORD(waitMs));
    DWORD exitCode = 0;
    return launcher != 0 && GetExitCodeProcess(toHandle(launcher), &exitCode) != 0
        && exitCode != STILL_ACTIVE;
}

void TestClientPlatform::sleepMs(int ms) const
{
    Sleep(DWORD(ms));
}

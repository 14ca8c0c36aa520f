// LauncherGate::startClient on Win32 (run under Wine) with the Windows test client, which is
// copied as "cliente.exe" into a fresh folder for every case and reports what it inherited.

#include "launchergate.h"
#include "winfiles.h"
#include "wintest.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using LauncherGate::PendingLaunch;

namespace {
constexpr DWORD waitMs = 15000;

std::wstring withSlashes(std::wstring path)
{
    for (wchar_t &c : path) {
        if (c == L'\\')
            c = L'/';
    }
    return path;
}

std::wstring ownFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring self(path);
    return self.substr(0, self.find_last_of(L"\\/"));
}

// A new empty folder under the temporary folder, with '/' separators as the window passes them.
std::wstring newFolder()
{
    static int serial = 0;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = withSlashes(std::wstring(temp) + L"zarvenor-gate-"
        + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial));
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

bool install(const std::wstring &folder, const std::string &modeFile)
{
    const std::wstring client = ownFolder() + L"\\zarvenor-testclient.exe";
    return CopyFileW(client.c_str(), (folder + L"/cliente.exe").c_str(), FALSE)
        && writeFile(folder + L"/testclient-mode.txt", modeFile);
}

void stopClients(const std::wstring &folder)
{
    writeFile(folder + L"/testclient-stop", std::string());
}

bool waitFor(const std::function<bool()> &condition, DWORD timeoutMs = waitMs)
{
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (!condition()) {
        if (GetTickCount64() >= end)
            return false;
        Sleep(20);
    }
    return true;
}

using Report = std::map<std::string, std::string>;

Report waitForReport(const std::wstring &folder)
{
    const std::wstring path = folder + L"/testclient-report.txt";
    Report report;
    // The client renames its finished report into place; for a moment after the rename the
    // file may still be held by the rename and not open for reading. Every report holds the
    // line "accepted=", so a text without it is read again.
    std::string text;
    if (!waitFor([&] {
            text = readFile(path);
            return text.find("accepted=") != std::string::npos;
        }))
        return report;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            report[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 1;
    }
    return report;
}

std::uint64_t littleEndianHex(const std::string &hex, std::size_t offset, std::size_t size)
{
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = (value << 8) | std::stoull(hex.substr(2 * (offset + i), 2), nullptr, 16);
    return value;
}

bool isValidHandle(std::uint64_t value)
{
    DWORD flags = 0;
    return GetHandleInformation(reinterpret_cast<HANDLE>(std::uintptr_t(value)), &flags) != 0;
}

// Whether a later child of this process created with inheritance on would receive `handle`.
bool isInheritable(LauncherGate::NativeHandle handle)
{
    DWORD flags = 0;
    return GetHandleInformation(reinterpret_cast<HANDLE>(handle), &flags) != 0
        && (flags & HANDLE_FLAG_INHERIT) != 0;
}

HANDLE toHandle(LauncherGate::NativeHandle value)
{
    return reinterpret_cast<HANDLE>(value);
}

bool start(const std::wstring &folder, PendingLaunch &launch)
{
    return LauncherGate::startClient(folder + L"/cliente.exe", folder, launch);
}

DWORD exitCodeOf(const PendingLaunch &launch)
{
    DWORD code = 0;
    GetExitCodeProcess(toHandle(launch.process), &code);
    return code;
}

void handshake()
{
    const std::wstring folder = newFolder();
    // An inheritable handle of the launcher that is not in the handle list. Its value is
    // placed above the few handles a new process opens for itself, so that the client cannot
    // mistake one of its own for it.
    SECURITY_ATTRIBUTES inheritable {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    std::vector<HANDLE> filler;
    for (int i = 0; i < 256; ++i)
        filler.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE decoy = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
    for (HANDLE handle : filler)
        CloseHandle(handle);
    const auto decoyValue = std::uint64_t(reinterpret_cast<std::uintptr_t>(decoy));
    CHECK(install(folder, "mode confirm\ndecoy " + std::to_string(decoyValue) + "\n"));

    std::uint64_t eventValue = 0;
    std::uint64_t processValue = 0;
    {
        PendingLaunch launch;
        CHECK(start(folder, launch));
        CHECK(launch.process != 0);
        CHECK(launch.authorizedEvent != 0);
        // The client got its copy at creation; the launcher's copy goes to no later child.
        CHECK(isValidHandle(std::uint64_t(launch.authorizedEvent)));
        CHECK(!isInheritable(launch.authorizedEvent));
        eventValue = std::uint64_t(launch.authorizedEvent);
        processValue = std::uint64_t(launch.process);

        Report report = waitForReport(folder);
        CHECK_EQUAL(report["accepted"], std::string("yes"));
        CHECK_EQUAL(report["cmdlineform"], std::string("ok"));
        const std::string prefix = "\"" + utf8(folder) + "/cliente.exe\" --launcher-handle=";
        CHECK(report["commandline"].compare(0, prefix.size(), prefix) == 0);
        CHECK_EQUAL(report["cwd"].empty(), false);

        const std::string record = report["record"];
        CHECK_EQUAL(record.size(), std::size_t(48));
        if (record.size() == 48) {
            CHECK_EQUAL(record.substr(0, 8), std::string("3152565a"));
            CHECK_EQUAL(littleEndianHex(record, 4, 4),
                std::uint64_t(GetProcessId(toHandle(launch.process))));
            // Inherited handles keep their values.
            CHECK_EQUAL(littleEndianHex(record, 16, 8), eventValue);
        }
        CHECK_EQUAL(report["pidmatch"], std::string("yes"));
        CHECK_EQUAL(report["launcherpid"], std::to_string(GetCurrentProcessId()));
        CHECK_EQUAL(report["launcherrunning"], std::string("yes"));
        CHECK_EQUAL(report["launcherhandle"], std::string("valid"));
        CHECK_EQUAL(report["eventhandle"], std::string("valid"));
        CHECK_EQUAL(report["eventinitially"], std::string("clear"));
        CHECK_EQUAL(report["decoy." + std::to_string(decoyValue)], std::string("invalid"));
        CHECK_EQUAL(report["pipeeof"], std::string("yes"));

        CHECK(waitFor([&] { return LauncherGate::isAuthorized(launch); }));
        CHECK(!LauncherGate::hasEnded(launch));
        stopClients(folder);
        CHECK(waitFor([&] { return LauncherGate::hasEnded(launch); }));
        CHECK(LauncherGate::isAuthorized(launch));
        CHECK_EQUAL(exitCodeOf(launch), DWORD(0));
    }
    // The released launch has closed its event and process handles.
    CHECK(!isValidHandle(eventValue));
    CHECK(!isValidHandle(processValue));
    CloseHandle(decoy);
}

void outcome(const char *mode, bool authorizes, bool endsByItself, DWORD exitCode)
{
    const std::wstring folder = newFolder();
    CHECK(install(folder, std::string("mode ") + mode + "\n"));
    PendingLaunch launch;
    CHECK(start(folder, launch));
    CHECK(!isInheritable(launch.authorizedEvent));
    Report report = waitForReport(folder);
    CHECK_EQUAL(report["accepted"], std::string("yes"));

    if (endsByItself)
        CHECK(waitFor([&] { return LauncherGate::hasEnded(launch); }));
    if (authorizes)
        CHECK(waitFor([&] { return LauncherGate::isAuthorized(launch); }));
    else
        Sleep(400);
    CHECK_EQUAL(LauncherGate::isAuthorized(launch), authorizes);
    CHECK_EQUAL(LauncherGate::hasEnded(launch), endsByItself);

    stopClients(folder);
    CHECK(waitFor([&] { return LauncherGate::hasEnded(launch); }));
    CHECK_EQUAL(LauncherGate::isAuthorized(launch), authorizes);
    CHECK_EQUAL(exitCodeOf(launch), exitCode);
}

void refused(bool folderNamedClient)
{
    const std::wstring folder = newFolder();
    if (folderNamedClient)
        CHECK(CreateDirectoryW((folder + L"/cliente.exe").c_str(), nullptr));
    PendingLaunch launch;
    CHECK(!start(folder, launch));
    CHECK_EQUAL(launch.process, LauncherGate::NativeHandle(0));
    CHECK(!LauncherGate::hasEnded(launch));
    CHECK(!LauncherGate::isAuthorized(launch));
}
} // namespace

int main()
{
    return WinTest::runAll({
        {"handshake: record, three handles, write end and kept event not inheritable, confirmation",
            handshake},
        {"confirms and exits at once", [] { outcome("confirm-exit", true, true, 0); }},
        {"confirms after 300 ms", [] { outcome("confirm-after 300", true, false, 0); }},
        {"exits at once without confirming", [] { outcome("exit", false, true, 3); }},
        {"never confirms", [] { outcome("never", false, false, 0); }},
        {"refused: a folder named cliente.exe", [] { refused(true); }},
        {"refused: no cliente.exe", [] { refused(false); }},
    });
}

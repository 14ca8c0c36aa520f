// A stand-in for the game client, installed by the tests as "cliente.exe".
//
// It reads the 24-byte handoff record from the handle named on its command line
// ("--launcher-handle=N"), checks it, and then behaves as the file "testclient-mode.txt"
// beside it says (its command line is fixed by the launcher, so it cannot carry the choice):
//
//   mode confirm         signal the event, then stay until the launcher ends or a file
//                        "testclient-stop" appears beside it
//   mode confirm-exit    signal the event and exit at once
//   mode confirm-after <ms>  wait, signal the event, then as confirm
//   mode exit            exit at once without confirming (exit code 3)
//   mode never           never confirm; stay as for confirm
//   decoy <value>        (Windows, repeatable) a handle value of the launcher that must not
//                        have been inherited
//
// Before it confirms or exits it writes what it saw, as key=value lines, into
// "testclient-report.txt" beside it (written to a temporary name first, then renamed). It never
// confirms a record that fails its checks (exit code 2). It does not use Qt and parses the
// record on its own, byte by byte, as a client outside the launcher's code would.
//
// Standalone lifetime limit: 120 s, so that a forgotten client does not outlive a test run.

#include "testclientplatform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {
constexpr std::uint32_t expectedMagic = 0x5A565231;
constexpr int lifetimeLimitMs = 120000;

std::uint64_t readLittleEndian(const unsigned char *bytes, int size)
{
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

std::string hex(const unsigned char *bytes, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
    }
    return text;
}

struct Mode
{
    std::string name = "confirm";
    int delayMs = 0;
    std::vector<std::uint64_t> decoys;
};

Mode readMode(const std::string &text)
{
    Mode mode;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "mode") {
            words >> mode.name;
            words >> mode.delayMs;
        } else if (key == "decoy") {
            std::uint64_t value = 0;
            if (words >> value)
                mode.decoys.push_back(value);
        }
    }
    return mode;
}

void waitForStop(TestClientPlatform &platform, int elapsedMs)
{
    while (elapsedMs < lifetimeLimitMs && !platform.fileExistsBeside("testclient-stop")) {
        if (platform.launcherEnded(50))
            return;
        elapsedMs += 50;
    }
}
} // namespace

int main(int argc, char **argv)
{
    TestClientPlatform platform(argc, argv);
    const Mode mode = readMode(platform.readFileBeside("testclient-mode.txt"));

    std::ostringstream report;
    report << "mode=" << mode.name << '\n';
    report << "cwd=" << platform.currentDirectory() << '\n';
    platform.describeCommandLine(report);

    const std::uint64_t pipeHandle = platform.handleFromCommandLine();
    unsigned char record[24] = {};
    const bool haveRecord = platform.readRecord(pipeHandle, record);
    report << "recordread=" << (haveRecord ? "yes" : "no") << '\n';
    report << "record=" << hex(record, sizeof record) << '\n';

    const auto magic = std::uint32_t(readLittleEndian(record, 4));
    const auto processId = std::uint32_t(readLittleEndian(record + 4, 4));
    const std::uint64_t launcherProcess = readLittleEndian(record + 8, 8);
    const std::uint64_t event = readLittleEndian(record + 16, 8);
    const bool magicOk = magic == expectedMagic;
    const bool processIdOk = processId == platform.ownProcessId();
    report << "magic=" << (magicOk ? "ok" : "bad") << '\n';
    report << "pid=" << platform.ownProcessId() << '\n';
    report << "pidmatch=" << (processIdOk ? "yes" : "no") << '\n';

    const bool launcherOk = platform.checkLauncherHandle(launcherProcess, report);
    const bool eventOk = platform.checkEventHandle(event, report);
    report << "launcherhandle=" << (launcherOk ? "valid" : "invalid") << '\n';
    report << "eventhandle=" << (eventOk ? "valid" : "invalid") << '\n';
    platform.describeHandles(pipeHandle, mode.decoys, report);

    const bool accepted = haveRecord && magicOk && processIdOk && launcherOk && eventOk;
    report << "accepted=" << (accepted ? "yes" : "no") << '\n';

    if (!accepted) {
        platform.writeReport(report.str());
        return 2;
    }
    if (mode.name == "exit") {
        platform.writeReport(report.str());
        return 3;
    }
    if (mode.name == "never") {
        platform.writeReport(report.str());
        waitForStop(platform, 0);
        return 0;
    }
    platform.writeReport(report.str());
    if (mode.name == "confirm-after")
        platform.sleepMs(mode.delayMs);
    platform.signalEvent(event);
    if (mode.name == "confirm-exit")
        return 0;
    waitForStop(platform, mode.delayMs);
    return 0;
}

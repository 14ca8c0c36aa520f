#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// What the test client needs from its platform: its own folder, its command line, the
// inherited handles (HANDLEs on Windows, descriptors on Linux) and a few observations about
// them for the report. Written without Qt or the launcher's code.
class TestClientPlatform
{
public:
    TestClientPlatform(int argc, char **argv);

    std::string readFileBeside(const std::string &name) const;
    bool fileExistsBeside(const std::string &name) const;
    // Atomically replaces "testclient-report.txt" beside the client.
    void writeReport(const std::string &text) const;

    // Reports the command line, and whether it has exactly the launcher's form.
    void describeCommandLine(std::ostream &report) const;
    // The value after "--launcher-handle=", or 0 when there is none.
    std::uint64_t handleFromCommandLine() const;
    bool readRecord(std::uint64_t pipeHandle, unsigned char record[24]) const;
    std::uint32_t ownProcessId() const;
    std::string currentDirectory() const;

    // Both also remember the handle for launcherEnded() / signalEvent().
    bool checkLauncherHandle(std::uint64_t value, std::ostream &report);
    bool checkEventHandle(std::uint64_t value, std::ostream &report);
    // What else the client inherited: on Linux every open descriptor; on Windows whether the
    // decoy handles are valid. On both, whether the handoff pipe has no writer left.
    void describeHandles(std::uint64_t pipeHandle, const std::vector<std::uint64_t> &decoys,
        std::ostream &report) const;

    void signalEvent(std::uint64_t value) const;
    // Waits up to `waitMs` for the launcher to end; true when it has.
    bool launcherEnded(int waitMs) const;
    void sleepMs(int ms) const;

private:
    std::string folder; // with a trailing separator
    std::vector<std::string> arguments;
    std::uint64_t launcher = 0;
};

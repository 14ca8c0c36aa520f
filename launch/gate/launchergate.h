#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Starting the game client under the launch handshake, and watching for its authorization.
//
// The client is created with exactly three inherited handles: the read end of the handoff
// pipe (named on its command line as "--launcher-handle=<value>"), a handle through which it
// can watch the launcher's own process, and the authorization event. Before the client's
// first instruction runs, the pipe holds one LaunchHandoff record; the client confirms the
// start by signalling the event.
//
// On Windows the handles are HANDLEs. On Linux they are file descriptors: the pipe's read end,
// a pidfd of the launcher (or, on kernels without pidfds, the read end of a pipe that reaches
// end-of-file when the launcher ends) and an eventfd that the client signals by writing to it.
//
// The interface uses no Qt type, and the Windows implementation (launchergate_win.cpp) uses no
// Qt at all, so that it can be built with mingw-w64 and tested under Wine on its own; the
// Linux implementation (launchergate_linux.cpp) encodes file names with Qt Core. There is a
// gate for Windows and for Linux only. GUI thread only; nothing here blocks.
namespace LauncherGate {

// A Windows HANDLE, or a Linux process id or file descriptor, as an integer so that callers
// need no platform header. 0 holds nothing.
using NativeHandle = std::intptr_t;

// One launch that awaits authorization, shared by the play-button handler and the poll step.
// The destructor closes authorizedEvent and then process, each only when it holds a real
// handle. On Linux, releasing the process also reaps the client, at once when it has ended
// and otherwise as soon as it ends, so that no zombie stays behind.
struct PendingLaunch
{
    // The client process (on Linux its process id); 0 until the start has fully succeeded.
    NativeHandle process = 0;
    // The launcher's copy of the event the client signals; 0 when its creation failed.
    NativeHandle authorizedEvent = 0;

    PendingLaunch() = default;
    ~PendingLaunch();
    PendingLaunch(const PendingLaunch &) = delete;
    PendingLaunch &operator=(const PendingLaunch &) = delete;
};

// The record written into the handoff pipe. On the wire: 24 bytes, little-endian, fields packed
// in this order. Handle values are those valid in the client.
struct LaunchHandoff
{
    std::uint32_t magic = 0;
    std::uint32_t clientProcessId = 0;
    std::uint64_t launcherProcess = 0;
    std::uint64_t authorizedEvent = 0;
};

// "ZVR1" from the most significant byte down: the pipe carries 0x31 0x52 0x56 0x5A.
constexpr std::uint32_t handoffMagic = 0x5A565231;
constexpr std::size_t handoffSize = 24;
using HandoffBytes = std::array<std::uint8_t, handoffSize>;

HandoffBytes encodeHandoff(const LaunchHandoff &record);

// The client's command line: the executable path in double quotes, one space, and
// "--launcher-handle=" with the pipe handle's value in decimal. Nothing else follows.
std::wstring clientCommandLine(const std::wstring &executable, std::uint64_t pipeHandle);

// Starts `executable` with `workingDirectory` as its current folder and hands it its record.
// True when the client runs and has received the whole record: then `launch` holds the client
// process and the event. On false, a client that was created has been ended (exit code 1) and
// `launch` holds at most the event. `executable` is used as given ('/' separators are fine).
// Once the client has been created, the launcher's copy of the event is no longer inheritable
// (on Linux every descriptor the launcher keeps is close-on-exec), so no later child of the
// launcher receives it.
bool startClient(
    const std::wstring &executable, const std::wstring &workingDirectory, PendingLaunch &launch);

// Whether the client has signalled the event. Does not wait; a failed query reads as false.
bool isAuthorized(const PendingLaunch &launch);

// Whether the client process has ended. Does not wait and can be asked again with the same
// answer; a failed query (or no process) reads as false.
bool hasEnded(const PendingLaunch &launch);

} // namespace LauncherGate

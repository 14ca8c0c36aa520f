// The launch gate on Windows: CreateProcessW with an explicit handle list. Free of Qt.

#include "launchergate.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace LauncherGate {

namespace {
HANDLE toHandle(NativeHandle value)
{
    return reinterpret_cast<HANDLE>(value);
}

NativeHandle fromHandle(HANDLE handle)
{
    return reinterpret_cast<NativeHandle>(handle);
}

bool isReal(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

std::uint64_t handleValue(HANDLE handle)
{
    return std::uint64_t(reinterpret_cast<std::uintptr_t>(handle));
}

// Handles of one start that the launcher does not keep; closed in this order on every outcome.
struct TransientHandles
{
    HANDLE clientThread = nullptr;
    HANDLE launcherProcess = nullptr;
    HANDLE pipeWrite = nullptr;
    HANDLE pipeRead = nullptr;

    ~TransientHandles()
    {
        for (HANDLE handle : {clientThread, launcherProcess, pipeWrite, pipeRead}) {
            if (isReal(handle))
                CloseHandle(handle);
        }
    }
};

// A process-thread attribute list with room for one attribute, from the process heap.
class AttributeList
{
public:
    AttributeList()
    {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        if (size == 0)
            return;
        memory = HeapAlloc(GetProcessHeap(), 0, size);
        if (!memory)
            return;
        auto *candidate = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memory);
        if (InitializeProcThreadAttributeList(candidate, 1, 0, &size))
            list = candidate;
    }

    ~AttributeList()
    {
        if (list)
            DeleteProcThreadAttributeList(list);
        if (memory)
            HeapFree(GetProcessHeap(), 0, memory);
    }

    AttributeList(const AttributeList &) = delete;
    AttributeList &operator=(const AttributeList &) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list; }

private:
    void *memory = nullptr;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
};
} // namespace

PendingLaunch::~PendingLaunch()
{
    if (isReal(toHandle(authorizedEvent)))
        CloseHandle(toHandle(authorizedEvent));
    if (isReal(toHandle(process)))
        CloseHandle(toHandle(process));
}

bool startClient(
    const std::wstring &executable, const std::wstring &workingDirectory, PendingLaunch &launch)
{
    SECURITY_ATTRIBUTES inheritable {};
    inheritable.nLength = sizeof(SECURITY_ATTRIBUTES);
    inheritable.lpSecurityDescriptor = nullptr;
    inheritable.bInheritHandle = TRUE;

    // Manual reset: once the client has signalled, every later poll sees it.
    HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
    if (!event)
        return false;
    launch.authorizedEvent = fromHandle(event);

    TransientHandles transient;
    if (!CreatePipe(&transient.pipeRead, &transient.pipeWrite, &inheritable, DWORD(handoffSize)))
        return false;
    if (!SetHandleInformation(transient.pipeWrite, HANDLE_FLAG_INHERIT, 0))
        return false;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(),
            &transient.launcherProcess, PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0))
        return false;

    PROCESS_INFORMATION created {};
    {
        AttributeList attributes;
        if (!attributes.get())
            return false;
        // Must stay valid until the process has been created.
        HANDLE inherited[3] = {transient.pipeRead, transient.launcherProcess, event};
        if (!UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                inherited, sizeof(inherited), nullptr, nullptr))
            return false;

        std::wstring commandLine = clientCommandLine(executable, handleValue(transient.pipeRead));

        STARTUPINFOEXW startup {};
        startup.StartupInfo.cb = sizeof(STARTUPINFOEXW);
        startup.lpAttributeList = attributes.get();

        const BOOL ok = CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr,
            TRUE, EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr,
            workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup.StartupInfo,
            &created);
        if (!ok)
            return false;
    }
    transient.clientThread = created.hThread;
    // The client holds its own copy now. The launcher's copy stops being inheritable, so that
    // no later child of the launcher (a browser, another client) can ever receive it; a start
    // whose event cannot be sealed fails.
    const bool sealed = SetHandleInformation(event, HANDLE_FLAG_INHERIT, 0) != 0;

    LaunchHandoff record;
    record.magic = handoffMagic;
    record.clientProcessId = created.dwProcessId;
    record.launcherProcess = handleValue(transient.launcherProcess);
    record.authorizedEvent = handleValue(event);
    const HandoffBytes bytes = encodeHandoff(record);

    DWORD written = 0;
    const bool delivered = sealed
        && WriteFile(transient.pipeWrite, bytes.data(), DWORD(bytes.size()), &written, nullptr)
        && written == bytes.size();
    const bool resumed = delivered && ResumeThread(created.hThread) != DWORD(-1);

    if (delivered && resumed) {
        launch.process = fromHandle(created.hProcess);
        return true;
    }
    TerminateProcess(created.hProcess, 1);
    CloseHandle(created.hProcess);
    return false;
}

bool isAuthorized(const PendingLaunch &launch)
{
    const HANDLE event = toHandle(launch.authorizedEvent);
    return isReal(event) && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

bool hasEnded(const PendingLaunch &launch)
{
    const HANDLE process = toHandle(launch.process);
    return isReal(process) && WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

} // namespace LauncherGate

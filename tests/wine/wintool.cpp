// zarvenor-wintool: what the installer tests ask Windows itself, under Wine. Each command
// prints UTF-8 lines "name=value" on standard output.
//
//   zarvenor-wintool run
//       runs the command line in the environment variable ZARVENOR_COMMAND_LINE exactly as
//       written (Wine would quote an argument with blanks, and an installer reads "/D=" only
//       unquoted), waits for it and exits with its exit code
//   zarvenor-wintool folders
//       LocalAppData=, Programs= (the Start menu's programs) and Desktop= of the current user
//   zarvenor-wintool shortcut <file.lnk>
//       Target=, Arguments=, WorkingDirectory= and Icon=<file>,<index> of a shortcut, read
//       through the shell's IShellLink, the target resolved from the link's item list as
//       Explorer resolves it; exit code 1 when it cannot be read
//   zarvenor-wintool signature <file>
//       Result=<the HRESULT of WinVerifyTrust>, in hexadecimal, for the file's Authenticode
//       signature (no revocation check, no user interface)
//   zarvenor-wintool uninstall-entry <key>
//       every value of HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\<key> (texts
//       as they are, numbers in decimal); exit code 1 when the key does not exist
//
// Exit code 64 on wrong arguments.

#include "winfiles.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <softpub.h>
#include <wintrust.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {
void print(const std::wstring &name, const std::wstring &value)
{
    const std::string line = utf8(name + L"=" + value + L"\n");
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), DWORD(line.size()), &written, nullptr);
}

int run()
{
    std::vector<wchar_t> line(32768, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"ZARVENOR_COMMAND_LINE", line.data(), 32767);
    if (length == 0 || length >= 32767)
        return 64;
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    if (!CreateProcessW(
            nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 127;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return int(exitCode);
}

bool printFolder(const wchar_t *name, REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    const bool ok = SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path));
    if (ok)
        print(name, path);
    CoTaskMemFree(path);
    return ok;
}

int folders()
{
    const bool ok = printFolder(L"LocalAppData", FOLDERID_LocalAppData)
        && printFolder(L"Programs", FOLDERID_Programs) && printFolder(L"Desktop", FOLDERID_Desktop);
    return ok ? 0 : 1;
}

int shortcut(const wchar_t *file)
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 1;
    int result = 1;
    IShellLinkW *link = nullptr;
    IPersistFile *persist = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
            reinterpret_cast<void **>(&link)))
        && SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&persist)))
        && SUCCEEDED(persist->Load(file, STGM_READ))) {
        wchar_t target[MAX_PATH * 4] = {};
        wchar_t arguments[MAX_PATH * 4] = {};
        wchar_t folder[MAX_PATH * 4] = {};
        wchar_t icon[MAX_PATH * 4] = {};
        int iconIndex = -1;
        // The target as the shell resolves it, from the link's item list: Wine's GetPath
        // gives the link's ANSI copy of the path, which loses letters beyond the code page.
        PIDLIST_ABSOLUTE items = nullptr;
        const bool resolved = SUCCEEDED(link->GetIDList(&items)) && items
            && SHGetPathFromIDListEx(items, target, MAX_PATH * 4, GPFIDL_DEFAULT);
        CoTaskMemFree(items);
        if (resolved && SUCCEEDED(link->GetArguments(arguments, MAX_PATH * 4))
            && SUCCEEDED(link->GetWorkingDirectory(folder, MAX_PATH * 4))
            && SUCCEEDED(link->GetIconLocation(icon, MAX_PATH * 4, &iconIndex))) {
            print(L"Target", target);
            print(L"Arguments", arguments);
            print(L"WorkingDirectory", folder);
            print(L"Icon", std::wstring(icon) + L"," + std::to_wstring(iconIndex));
            result = 0;
        }
    }
    if (persist)
        persist->Release();
    if (link)
        link->Release();
    CoUninitialize();
    return result;
}

int signature(const wchar_t *file)
{
    WINTRUST_FILE_INFO fileInfo {};
    fileInfo.cbStruct = sizeof fileInfo;
    fileInfo.pcwszFilePath = file;
    WINTRUST_DATA data {};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = WinVerifyTrust(nullptr, &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(nullptr, &action, &data);
    wchar_t text[16];
    swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(result));
    print(L"Result", text);
    return 0;
}

int uninstallEntry(const wchar_t *name)
{
    const std::wstring path
        = std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + name;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 1;
    for (DWORD index = 0;; ++index) {
        wchar_t valueName[16384];
        DWORD nameLength = 16384;
        DWORD type = 0;
        std::vector<BYTE> data(65536);
        DWORD dataSize = DWORD(data.size());
        if (RegEnumValueW(
                key, index, valueName, &nameLength, nullptr, &type, data.data(), &dataSize)
            != ERROR_SUCCESS)
            break;
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            std::wstring text(reinterpret_cast<const wchar_t *>(data.data()), dataSize / 2);
            while (!text.empty() && text.back() == L'\0')
                text.pop_back();
            print(valueName, text);
        } else if (type == REG_DWORD && dataSize == 4) {
            DWORD number = 0;
            std::memcpy(&number, data.data(), 4);
            print(valueName, std::to_wstring(number));
        }
    }
    RegCloseKey(key);
    return 0;
}
} // namespace

int wmain(int argc, wchar_t **argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"run" && argc == 2)
        return run();
    if (command == L"folders" && argc == 2)
        return folders();
    if (command == L"shortcut" && argc == 3)
        return shortcut(argv[2]);
    if (command == L"signature" && argc == 3)
        return signature(argv[2]);
    if (command == L"uninstall-entry" && argc == 3)
        return uninstallEntry(argv[2]);
    return 64;
}

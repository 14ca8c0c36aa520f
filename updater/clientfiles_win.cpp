#include "clientfiles.h"

#include <windows.h>

#include <utility>

namespace ClientFiles {

namespace {
// A reparse point is a link of any kind: symbolic link, junction, mount point, or a tag of
// some file system filter. Each can lead elsewhere, so each counts as a link.
EntryType typeOf(DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return EntryType::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return EntryType::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return EntryType::Other;
    return EntryType::RegularFile;
}
} // namespace

EntryType entryType(const std::wstring &path)
{
    // The attributes describe the entry itself: a reparse point is not followed.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return typeOf(attributes);
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? EntryType::Missing
                                                                          : EntryType::Unknown;
}

bool readRegularFile(const std::wstring &path, std::size_t maxSize, std::string &content)
{
    content.clear();
    if (entryType(path) != EntryType::RegularFile)
        return false;
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which the handle's attributes then
    // show, rather than what it points to; a folder cannot be opened without backup semantics.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;

    BY_HANDLE_FILE_INFORMATION information {};
    bool ok = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information)
        && typeOf(information.dwFileAttributes) == EntryType::RegularFile
        && (ULONGLONG(information.nFileSizeHigh) << 32 | information.nFileSizeLow) <= maxSize;
    // One byte more than allowed tells a file that grew meanwhile.
    std::string data(maxSize + 1, '\0');
    std::size_t done = 0;
    while (ok && done < data.size()) {
        const std::size_t want = data.size() - done;
        DWORD count = 0;
        if (!ReadFile(file, data.data() + done, want > MAXDWORD ? MAXDWORD : DWORD(want), &count,
                nullptr))
            ok = false;
        else if (count == 0)
            break;
        else
            done += count;
    }
    CloseHandle(file);
    if (!ok || done > maxSize)
        return false;
    data.resize(done);
    content = std::move(data);
    return true;
}

} // namespace ClientFiles

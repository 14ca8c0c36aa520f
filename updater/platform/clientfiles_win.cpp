#include "clientfiles.h"

#include "boundedread.h"

#include <windows.h>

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
    const bool ok = GetFileType(file) == FILE_TYPE_DISK
        && GetFileInformationByHandle(file, &information)
        && typeOf(information.dwFileAttributes) == EntryType::RegularFile
        && (ULONGLONG(information.nFileSizeHigh) << 32 | information.nFileSizeLow) <= maxSize
        && readAtMost(maxSize, content, [file](char *buffer, std::size_t size) -> long long {
               DWORD count = 0;
               if (!ReadFile(
                       file, buffer, size > MAXDWORD ? MAXDWORD : DWORD(size), &count, nullptr))
                   return -1;
               return count;
           });
    CloseHandle(file);
    return ok;
}

} // namespace ClientFiles

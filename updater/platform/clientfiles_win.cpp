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

namespace {
// Opens the regular file at `path` for reading, its last component not followed, and gives
// its size. An invalid handle for anything else.
SystemHandle openRegular(const std::wstring &path, ULONGLONG &size)
{
    if (entryType(path) != EntryType::RegularFile)
        return SystemHandle();
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which the handle's attributes then
    // show, rather than what it points to; a folder cannot be opened without backup semantics.
    SystemHandle file(reinterpret_cast<std::intptr_t>(CreateFileW(path.c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)));
    if (!file.isValid())
        return file;
    const HANDLE handle = reinterpret_cast<HANDLE>(file.get());
    BY_HANDLE_FILE_INFORMATION information {};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information)
        || typeOf(information.dwFileAttributes) != EntryType::RegularFile)
        return SystemHandle();
    size = ULONGLONG(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
    return file;
}

long long readSome(HANDLE file, char *buffer, std::size_t size)
{
    DWORD count = 0;
    if (!ReadFile(file, buffer, size > MAXDWORD ? MAXDWORD : DWORD(size), &count, nullptr))
        return -1;
    return count;
}
} // namespace

bool readRegularFile(const std::wstring &path, std::size_t maxSize, std::string &content)
{
    content.clear();
    ULONGLONG size = 0;
    const SystemHandle file = openRegular(path, size);
    const HANDLE handle = reinterpret_cast<HANDLE>(file.get());
    return file.isValid() && size <= maxSize
        && readAtMost(maxSize, content,
            [handle](char *buffer, std::size_t count) { return readSome(handle, buffer, count); });
}

void SystemHandle::reset(std::intptr_t other)
{
    if (value != none)
        CloseHandle(reinterpret_cast<HANDLE>(value));
    value = other;
}

long long RegularFile::read(char *buffer, std::size_t size)
{
    return readSome(reinterpret_cast<HANDLE>(handle.get()), buffer, size);
}

bool LinkCheck::openRegularFile(const std::wstring &relative, RegularFile &file)
{
    file.close();
    EntryType type = EntryType::Unknown;
    if (!isLinkFree(relative, &type) || type != EntryType::RegularFile)
        return false;
    ULONGLONG size = 0;
    file.handle = openRegular(root + relative, size);
    if (file.isOpen())
        file.fileSize = static_cast<long long>(size);
    return file.isOpen();
}

} // namespace ClientFiles

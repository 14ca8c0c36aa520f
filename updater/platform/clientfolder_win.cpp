// ClientFolder on the Windows NT file API. The client directory is opened once by its full path
// ("\\?\" form, so that no MAX_PATH limit applies); every entry below it is opened with
// NtCreateFile relative to the handle of its folder (OBJECT_ATTRIBUTES.RootDirectory), one
// component at a time and with FILE_OPEN_REPARSE_POINT, so that a symbolic link, junction or
// any other reparse point is opened as itself, seen in its attributes and refused. Folders and
// files are created relative to their folder's handle (FILE_CREATE), renamed into place with
// FileRenameInformation(Ex) whose RootDirectory is that handle, and removed through
// FileDispositionInformation(Ex) on a handle opened on the entry itself.
//
// Every handle opened on a component is also checked by the name the file system reports for
// it: the folder's own name and the component. A system that follows a link although it was
// asked not to (Wine follows POSIX symbolic links whatever the options) reports the name of
// what the link leads to, and the entry is refused as a link.

#include "clientfolder.h"

#include "clientfolderpaths.h"

#include <windows.h>

#include <bcrypt.h>
#include <winternl.h>

#include <cstring>
#include <vector>

namespace ClientFolder {

namespace {
// The NTSTATUS values used here (ntstatus.h cannot be included beside windows.h as it is).
constexpr NTSTATUS statusBufferOverflow = NTSTATUS(0x80000005L);
constexpr NTSTATUS statusNotImplemented = NTSTATUS(0xC0000002L);
constexpr NTSTATUS statusInvalidInfoClass = NTSTATUS(0xC0000003L);
constexpr NTSTATUS statusInvalidParameter = NTSTATUS(0xC000000DL);
constexpr NTSTATUS statusNoSuchDevice = NTSTATUS(0xC000000EL);
constexpr NTSTATUS statusNoSuchFile = NTSTATUS(0xC000000FL);
constexpr NTSTATUS statusInvalidDeviceRequest = NTSTATUS(0xC0000010L);
constexpr NTSTATUS statusAccessDenied = NTSTATUS(0xC0000022L);
constexpr NTSTATUS statusObjectNameNotFound = NTSTATUS(0xC0000034L);
constexpr NTSTATUS statusObjectNameCollision = NTSTATUS(0xC0000035L);
constexpr NTSTATUS statusObjectPathNotFound = NTSTATUS(0xC000003AL);
constexpr NTSTATUS statusDeletePending = NTSTATUS(0xC0000056L);
constexpr NTSTATUS statusFileIsADirectory = NTSTATUS(0xC00000BAL);
constexpr NTSTATUS statusNotSupported = NTSTATUS(0xC00000BBL);
constexpr NTSTATUS statusNotADirectory = NTSTATUS(0xC0000103L);
constexpr NTSTATUS statusCannotDelete = NTSTATUS(0xC0000121L);
constexpr NTSTATUS statusFileDeleted = NTSTATUS(0xC0000123L);
constexpr NTSTATUS statusReparsePointEncountered = NTSTATUS(0xC000050BL);

// Information classes that winternl.h does not name.
constexpr auto fileDispositionInformationEx = FILE_INFORMATION_CLASS(64);
constexpr auto fileRenameInformationEx = FILE_INFORMATION_CLASS(65);

// Flags of FILE_RENAME_INFORMATION_EX and FILE_DISPOSITION_INFORMATION_EX (Windows 10 1607;
// the read-only ones 1809).
constexpr ULONG renameReplaceIfExists = 0x1;
constexpr ULONG renamePosixSemantics = 0x2;
constexpr ULONG renameIgnoreReadOnly = 0x40;
constexpr ULONG dispositionDelete = 0x1;
constexpr ULONG dispositionPosixSemantics = 0x2;
constexpr ULONG dispositionIgnoreReadOnly = 0x10;

// FILE_RENAME_INFORMATION, whose Ex form holds flags where the older one holds a BOOLEAN.
struct RenameInformation
{
    union {
        BOOLEAN replaceIfExists;
        ULONG flags;
    };
    HANDLE rootDirectory;
    ULONG fileNameLength;
    WCHAR fileName[1];
};

constexpr ULONG shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What a folder handle is opened for: relative opens below it, and listing its entries.
constexpr ACCESS_MASK folderAccess
    = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// An entry examined without access to its data.
constexpr ACCESS_MASK examineAccess = FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// The names and paths that ClientFolder takes, each name also one plain entry here: no ':',
// which would name an alternate data stream of the entry before it.
bool isPlainName(const std::wstring &name)
{
    return isName(name) && name.find(L':') == std::wstring::npos;
}

bool isPlainPath(const std::wstring &relative)
{
    return isRelativePath(relative) && relative.find(L':') == std::wstring::npos;
}

HANDLE nativeOf(const SystemHandle &handle)
{
    return reinterpret_cast<HANDLE>(handle.get());
}

std::intptr_t valueOf(HANDLE handle)
{
    return reinterpret_cast<std::intptr_t>(handle);
}

bool isMissing(NTSTATUS status)
{
    return status == statusObjectNameNotFound || status == statusObjectPathNotFound
        || status == statusNoSuchFile;
}

// A status that says an information class or flag is not known to this system or this file
// system: the older form is tried next.
bool isUnsupported(NTSTATUS status)
{
    return status == statusInvalidInfoClass || status == statusNotImplemented
        || status == statusInvalidParameter || status == statusNotSupported
        || status == statusInvalidDeviceRequest;
}

Status statusOf(NTSTATUS status)
{
    if (isMissing(status))
        return Status::Missing;
    if (status == statusNotADirectory)
        return Status::NotFolder;
    if (status == statusFileIsADirectory)
        return Status::WrongType;
    if (status == statusReparsePointEncountered)
        return Status::Escapes;
    return Status::Failed;
}

// A failure to make an entry in a folder that has been removed since it was opened (its
// deletion is pending, or done while the handle stays open): the folder no longer lies in the
// client directory.
Status creationFailure(NTSTATUS status)
{
    if (status == statusDeletePending || status == statusFileDeleted)
        return Status::Escapes;
    return statusOf(status);
}

// Opens `name` relative to the folder `root` (an empty name opens `root`'s own file once more,
// as ReOpenFile does). Names are looked up case-insensitively, as the Win32 functions do; an
// NT name is taken literally (no device names such as "NUL", no trailing dots stripped).
NTSTATUS openRelative(HANDLE root, const std::wstring &name, ACCESS_MASK access, ULONG attributes,
    ULONG share, ULONG disposition, ULONG options, SystemHandle &handle)
{
    handle.reset();
    if (name.size() * sizeof(WCHAR) > 0xFFFE)
        return statusInvalidParameter;
    UNICODE_STRING objectName;
    objectName.Buffer = const_cast<PWSTR>(name.c_str());
    objectName.Length = USHORT(name.size() * sizeof(WCHAR));
    objectName.MaximumLength = objectName.Length;
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &objectName, OBJ_CASE_INSENSITIVE, root, nullptr);
    IO_STATUS_BLOCK io {};
    HANDLE opened = INVALID_HANDLE_VALUE;
    const NTSTATUS status = NtCreateFile(&opened, access | SYNCHRONIZE, &object, &io, nullptr,
        attributes, share, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (NT_SUCCESS(status))
        handle.reset(valueOf(opened));
    return status;
}

// What the file system reports for an open handle.
struct Examined
{
    ULONG attributes = 0;
    long long size = 0;
    long long index = 0;
    std::wstring name; // the full name within its volume, '\'-separated
};

// FileAllInformation of `handle`: attributes, size, file index and name in one query.
NTSTATUS examine(HANDLE handle, Examined &examined)
{
    constexpr ULONG fixedPart = ULONG(offsetof(FILE_ALL_INFORMATION, NameInformation.FileName));
    alignas(FILE_ALL_INFORMATION) unsigned char small[fixedPart + 1024];
    std::vector<unsigned char> large;
    unsigned char *buffer = small;
    ULONG size = sizeof small;
    for (;;) {
        IO_STATUS_BLOCK io {};
        const NTSTATUS status
            = NtQueryInformationFile(handle, &io, buffer, size, FileAllInformation);
        const auto *all = reinterpret_cast<const FILE_ALL_INFORMATION *>(buffer);
        if (status == statusBufferOverflow && buffer == small) {
            // The name did not fit: its length is known now.
            large.resize(fixedPart + all->NameInformation.FileNameLength + sizeof(WCHAR));
            buffer = large.data();
            size = ULONG(large.size());
            continue;
        }
        if (!NT_SUCCESS(status))
            return status;
        examined.attributes = all->BasicInformation.FileAttributes;
        examined.size = all->StandardInformation.EndOfFile.QuadPart;
        examined.index = all->InternalInformation.IndexNumber.QuadPart;
        examined.name.assign(
            all->NameInformation.FileName, all->NameInformation.FileNameLength / sizeof(WCHAR));
        return status;
    }
}

NTSTATUS nameOf(HANDLE handle, std::wstring &name)
{
    constexpr ULONG fixedPart = ULONG(offsetof(FILE_NAME_INFORMATION, FileName));
    alignas(FILE_NAME_INFORMATION) unsigned char small[fixedPart + 1024];
    std::vector<unsigned char> large;
    unsigned char *buffer = small;
    ULONG size = sizeof small;
    for (;;) {
        IO_STATUS_BLOCK io {};
        const NTSTATUS status = NtQueryInformationFile(handle, &io, buffer, size,
            FILE_INFORMATION_CLASS(9)); // FileNameInformation
        const auto *information = reinterpret_cast<const FILE_NAME_INFORMATION *>(buffer);
        if (status == statusBufferOverflow && buffer == small) {
            large.resize(fixedPart + information->FileNameLength + sizeof(WCHAR));
            buffer = large.data();
            size = ULONG(large.size());
            continue;
        }
        if (NT_SUCCESS(status))
            name.assign(information->FileName, information->FileNameLength / sizeof(WCHAR));
        return status;
    }
}

// Whether `childName`, the reported name of what was opened as `component` of the folder whose
// reported name is `folderName`, is that entry: the folder's name exactly (both come from the
// file system), then one separator and the component, whose case the file system may have
// given differently.
bool isEntryOf(
    const std::wstring &folderName, const std::wstring &component, const std::wstring &childName)
{
    std::size_t prefix = folderName.size();
    if (folderName.empty() || folderName.back() != L'\\')
        ++prefix; // the separator after the folder's name; a volume's root already ends in one
    if (childName.size() != prefix + component.size()
        || childName.compare(0, folderName.size(), folderName) != 0
        || childName[prefix - 1] != L'\\')
        return false;
    return CompareStringOrdinal(childName.c_str() + prefix, int(component.size()),
               component.c_str(), int(component.size()), TRUE)
        == CSTR_EQUAL;
}

bool isDiskFile(HANDLE handle)
{
    return GetFileType(handle) == FILE_TYPE_DISK;
}

EntryType typeOf(
    const Examined &examined, const std::wstring &folderName, const std::wstring &component)
{
    if ((examined.attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        || !isEntryOf(folderName, component, examined.name))
        return EntryType::Link;
    if (examined.attributes & FILE_ATTRIBUTE_DIRECTORY)
        return EntryType::Folder;
    if (examined.attributes & FILE_ATTRIBUTE_DEVICE)
        return EntryType::Other;
    return EntryType::RegularFile;
}

// What the entry `component` of `folder` is, from a handle opened on it without access to its
// data and without following a reparse point.
EntryType typeOfEntry(HANDLE folder, const std::wstring &folderName, const std::wstring &component)
{
    SystemHandle entry;
    const NTSTATUS status = openRelative(
        folder, component, examineAccess, 0, shareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT, entry);
    if (isMissing(status))
        return EntryType::Missing;
    // A POSIX socket under Wine: a name that leads to no file that can be opened.
    if (status == statusNoSuchDevice)
        return EntryType::Other;
    if (!NT_SUCCESS(status))
        return EntryType::Unknown;
    if (!isDiskFile(nativeOf(entry)))
        return EntryType::Other;
    Examined examined;
    if (!NT_SUCCESS(examine(nativeOf(entry), examined)))
        return EntryType::Unknown;
    return typeOf(examined, folderName, component);
}

// Opens the folder `component` of `folder` (named `folderName`) into `child`, and gives its
// reported name. Escapes for a link there, also one that the system followed.
Status openChildFolder(HANDLE folder, const std::wstring &folderName, const std::wstring &component,
    SystemHandle &child, std::wstring &childName)
{
    NTSTATUS status = openRelative(folder, component, folderAccess, 0, shareAll, FILE_OPEN,
        FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, child);
    if (status == statusNotADirectory)
        // A link to a file is no folder either, but it is a link.
        return typeOfEntry(folder, folderName, component) == EntryType::Link ? Status::Escapes
                                                                             : Status::NotFolder;
    if (!NT_SUCCESS(status))
        return statusOf(status);
    // Wine opens a POSIX FIFO or device as a folder when asked to.
    if (!isDiskFile(nativeOf(child))) {
        child.reset();
        return Status::NotFolder;
    }
    Examined examined;
    status = examine(nativeOf(child), examined);
    if (!NT_SUCCESS(status)) {
        child.reset();
        return Status::Failed;
    }
    const EntryType type = typeOf(examined, folderName, component);
    if (type != EntryType::Folder) {
        child.reset();
        return type == EntryType::Link ? Status::Escapes : Status::NotFolder;
    }
    childName = std::move(examined.name);
    return Status::Done;
}

// Walks `relative` (a clean relative path) below `root`, each folder opened relative to the one
// before. With `create`, a missing folder is made in its parent first.
Status walk(const SystemHandle &root, const std::wstring &relative, bool create, SystemHandle &out)
{
    std::wstring currentName;
    if (!NT_SUCCESS(nameOf(nativeOf(root), currentName)))
        return Status::Failed;
    SystemHandle current;
    HANDLE at = nativeOf(root);
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find(L'/', start);
        const std::wstring component
            = relative.substr(start, slash == std::wstring::npos ? slash : slash - start);
        SystemHandle next;
        std::wstring nextName;
        Status status = openChildFolder(at, currentName, component, next, nextName);
        if (status == Status::Missing && create) {
            // With the default security of a new folder there, inherited from its parent.
            const NTSTATUS made = openRelative(at, component, folderAccess, FILE_ATTRIBUTE_NORMAL,
                shareAll, FILE_CREATE, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, next);
            if (!NT_SUCCESS(made) && made != statusObjectNameCollision)
                return creationFailure(made);
            // Made here, or by another process meanwhile: opened and checked as any folder.
            next.reset();
            status = openChildFolder(at, currentName, component, next, nextName);
        }
        if (status != Status::Done)
            return status;
        current = std::move(next);
        currentName = std::move(nextName);
        at = nativeOf(current);
        if (slash == std::wstring::npos) {
            out = std::move(current);
            return Status::Done;
        }
        start = slash + 1;
    }
}

// Opens the regular file `name` of `folder` for reading into `file`: examined first through a
// handle without access to its data, so that a device or pipe is never opened for reading and
// a link is seen; then opened once more from that handle for reading, and checked to be the
// same file.
Status openRegular(HANDLE folder, const std::wstring &name, SystemHandle &file, Examined &examined)
{
    std::wstring folderName;
    if (!NT_SUCCESS(nameOf(folder, folderName)))
        return Status::Failed;
    SystemHandle entry;
    NTSTATUS status = openRelative(
        folder, name, examineAccess, 0, shareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT, entry);
    if (status == statusNoSuchDevice)
        return Status::WrongType;
    if (!NT_SUCCESS(status))
        return statusOf(status);
    if (!isDiskFile(nativeOf(entry)))
        return Status::WrongType;
    if (!NT_SUCCESS(examine(nativeOf(entry), examined)))
        return Status::Failed;
    switch (typeOf(examined, folderName, name)) {
    case EntryType::RegularFile:
        break;
    case EntryType::Link:
        return Status::Escapes;
    default:
        return Status::WrongType;
    }

    // An empty name relative to the entry's own handle opens that same file.
    SystemHandle opened;
    status = openRelative(nativeOf(entry), std::wstring(), FILE_READ_DATA | FILE_READ_ATTRIBUTES, 0,
        shareAll, FILE_OPEN,
        FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SEQUENTIAL_ONLY, opened);
    if (!NT_SUCCESS(status))
        return statusOf(status);
    // The same file unless the name was reached once more by the path (as under Wine) and
    // something else had taken it meanwhile. Its index and size are all that is asked now.
    IO_STATUS_BLOCK io {};
    FILE_INTERNAL_INFORMATION internal {};
    FILE_STANDARD_INFORMATION standard {};
    if (!NT_SUCCESS(NtQueryInformationFile(
            nativeOf(opened), &io, &internal, sizeof internal, FileInternalInformation))
        || !NT_SUCCESS(NtQueryInformationFile(
            nativeOf(opened), &io, &standard, sizeof standard, FileStandardInformation)))
        return Status::Failed;
    if (internal.IndexNumber.QuadPart != examined.index || standard.Directory)
        return Status::Failed;
    examined.size = standard.EndOfFile.QuadPart;
    file = std::move(opened);
    return Status::Done;
}

// Sets or clears FILE_ATTRIBUTE_READONLY of the open `file`, other attributes and times kept.
bool setReadOnly(HANDLE file, bool readOnly)
{
    IO_STATUS_BLOCK io {};
    FILE_BASIC_INFORMATION basic {};
    if (!NT_SUCCESS(NtQueryInformationFile(file, &io, &basic, sizeof basic, FileBasicInformation)))
        return false;
    ULONG attributes = readOnly ? basic.FileAttributes | FILE_ATTRIBUTE_READONLY
                                : basic.FileAttributes & ~ULONG(FILE_ATTRIBUTE_READONLY);
    if (attributes == basic.FileAttributes)
        return true;
    basic = FILE_BASIC_INFORMATION {}; // zero times: left as they are
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return NT_SUCCESS(NtSetInformationFile(file, &io, &basic, sizeof basic, FileBasicInformation));
}

// Marks the open `file` (opened with DELETE and FILE_WRITE_ATTRIBUTES) for deletion: with POSIX
// semantics where the file system has them, so that the name goes at once even while another
// process holds the file open; a read-only file too.
NTSTATUS deleteThrough(HANDLE file)
{
    IO_STATUS_BLOCK io {};
    NTSTATUS status = statusNotSupported;
    for (const ULONG flags :
        {dispositionDelete | dispositionPosixSemantics | dispositionIgnoreReadOnly,
            dispositionDelete | dispositionPosixSemantics}) {
        ULONG information = flags;
        status = NtSetInformationFile(
            file, &io, &information, sizeof information, fileDispositionInformationEx);
        if (!isUnsupported(status))
            return status;
    }
    FILE_DISPOSITION_INFORMATION disposition {};
    disposition.DoDeleteFile = TRUE;
    status = NtSetInformationFile(
        file, &io, &disposition, sizeof disposition, FileDispositionInformation);
    if (status == statusCannotDelete && setReadOnly(file, false)) {
        status = NtSetInformationFile(
            file, &io, &disposition, sizeof disposition, FileDispositionInformation);
        if (!NT_SUCCESS(status))
            setReadOnly(file, true);
    }
    return status;
}

// Renames the open `file` to `name` in the folder `folder`, replacing a file there (also a
// read-only one where the system can do so in the rename itself), with POSIX semantics where
// the file system has them: a target held open by another process is replaced all the same.
NTSTATUS renameInto(HANDLE file, HANDLE folder, const std::wstring &name)
{
    const std::size_t nameBytes = name.size() * sizeof(WCHAR);
    std::vector<unsigned char> buffer(offsetof(RenameInformation, fileName) + nameBytes + 2);
    auto *rename = reinterpret_cast<RenameInformation *>(buffer.data());
    rename->rootDirectory = folder;
    rename->fileNameLength = ULONG(nameBytes);
    std::memcpy(rename->fileName, name.data(), nameBytes);

    IO_STATUS_BLOCK io {};
    NTSTATUS status = statusNotSupported;
    for (const ULONG flags : {renameReplaceIfExists | renamePosixSemantics | renameIgnoreReadOnly,
             renameReplaceIfExists | renamePosixSemantics}) {
        rename->flags = flags;
        status = NtSetInformationFile(
            file, &io, rename, ULONG(buffer.size()), fileRenameInformationEx);
        if (!isUnsupported(status))
            return status;
    }
    rename->flags = 0;
    rename->replaceIfExists = TRUE;
    return NtSetInformationFile(file, &io, rename, ULONG(buffer.size()), FileRenameInformation);
}

// A name for a temporary file that no manifest entry is likely to have: ".zarvenor-" and 16
// random hexadecimal digits, short whatever the target's name.
std::wstring makeTemporaryName()
{
    unsigned char random[8] = {};
    if (!BCRYPT_SUCCESS(
            BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        // Unique enough without the generator: the file is created exclusively and another
        // name tried when this one is taken.
        LARGE_INTEGER counter {};
        QueryPerformanceCounter(&counter);
        const unsigned long long mix = (unsigned long long)counter.QuadPart
            ^ ((unsigned long long)GetCurrentProcessId() << 32)
            ^ ((unsigned long long)GetCurrentThreadId() << 16);
        for (std::size_t i = 0; i < sizeof random; ++i)
            random[i] = (unsigned char)(mix >> (8 * i));
    }
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring name = L".zarvenor-";
    for (const unsigned char byte : random) {
        name += digits[byte >> 4];
        name += digits[byte & 0xF];
    }
    return name + L".tmp";
}

bool writeAll(HANDLE file, const char *data, std::size_t size)
{
    while (size > 0) {
        const DWORD chunk = size > (1u << 30) ? DWORD(1u << 30) : DWORD(size);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

long long readSome(HANDLE file, char *buffer, std::size_t size)
{
    DWORD count = 0;
    if (!ReadFile(file, buffer, size > (1u << 30) ? DWORD(1u << 30) : DWORD(size), &count, nullptr))
        return -1;
    return count;
}

// The full path in the "\\?\" form, in which no MAX_PATH limit applies and no component is
// rewritten: "\\?\C:\...", or "\\?\UNC\server\share\..." for a share.
std::wstring longFormOf(std::wstring path)
{
    for (wchar_t &c : path)
        if (c == L'/')
            c = L'\\';
    if (path.rfind(L"\\\\?\\", 0) == 0)
        return path;
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return std::wstring();
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return std::wstring();
    full.resize(length);
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0)
        return full;
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}
} // namespace

void SystemHandle::reset(std::intptr_t other)
{
    if (value != none)
        CloseHandle(reinterpret_cast<HANDLE>(value));
    value = other;
}

long long InputFile::read(char *buffer, std::size_t size)
{
    return readSome(nativeOf(handle), buffer, size);
}

bool OutputFile::write(const char *data, std::size_t size)
{
    return isOpen() && writeAll(nativeOf(file), data, size);
}

Status OutputFile::install()
{
    if (!isOpen())
        return Status::Failed;
    const HANDLE handle = nativeOf(file);
    const HANDLE at = nativeOf(folder);

    // A file system without a flush (ERROR_INVALID_FUNCTION) has nothing it could keep.
    if (!FlushFileBuffers(handle) && GetLastError() != ERROR_INVALID_FUNCTION
        && GetLastError() != ERROR_NOT_SUPPORTED) {
        discard();
        return Status::Failed;
    }

    NTSTATUS status = renameInto(handle, at, name);
    if (status == statusAccessDenied || status == statusCannotDelete) {
        // A read-only file where the system has no rename that ignores the attribute: it is
        // cleared through a handle on the entry itself, and set again if the rename still
        // fails. Anything else that the rename cannot replace (a folder, a link to one) stays.
        std::wstring folderName;
        SystemHandle target;
        Examined examined;
        if (NT_SUCCESS(nameOf(at, folderName))
            && NT_SUCCESS(openRelative(at, name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0,
                shareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT, target))
            && isDiskFile(nativeOf(target)) && NT_SUCCESS(examine(nativeOf(target), examined))
            && typeOf(examined, folderName, name) == EntryType::RegularFile
            && (examined.attributes & FILE_ATTRIBUTE_READONLY)
            && setReadOnly(nativeOf(target), false)) {
            status = renameInto(handle, at, name);
            if (!NT_SUCCESS(status))
                setReadOnly(nativeOf(target), true);
        }
    }
    if (!NT_SUCCESS(status)) {
        discard();
        return Status::Failed;
    }
    temporaryName.clear();
    name.clear();
    file.reset();
    folder.reset();
    return Status::Done;
}

void OutputFile::discard()
{
    if (file.isValid() && !temporaryName.empty())
        deleteThrough(nativeOf(file));
    temporaryName.clear();
    name.clear();
    file.reset();
    folder.reset();
}

Status Folder::open(const std::wstring &path, Folder &folder)
{
    folder.folderHandle.reset();
    if (path.empty())
        return Status::Missing;
    const std::wstring full = longFormOf(path);
    if (full.empty())
        return Status::Failed;
    // The client directory itself may be reached through links: only what lies below it is
    // judged, so this open follows them.
    SystemHandle handle(valueOf(CreateFileW(full.c_str(), folderAccess, shareAll, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    if (!handle.isValid()) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Status::Missing
            : error == ERROR_DIRECTORY                                        ? Status::NotFolder
                                                                              : Status::Failed;
    }
    Examined examined;
    if (!isDiskFile(nativeOf(handle)))
        return Status::NotFolder;
    if (!NT_SUCCESS(examine(nativeOf(handle), examined)))
        return Status::Failed;
    if (!(examined.attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Status::NotFolder;
    folder.folderHandle = std::move(handle);
    return Status::Done;
}

Status Folder::openFolder(const std::wstring &relative, Folder &folder) const
{
    folder.folderHandle.reset();
    if (!isOpen())
        return Status::Failed;
    if (relative.empty()) {
        HANDLE copy = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), nativeOf(folderHandle), GetCurrentProcess(),
                &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
            return Status::Failed;
        folder.folderHandle.reset(valueOf(copy));
        return Status::Done;
    }
    if (!isPlainPath(relative))
        return Status::Escapes;
    return walk(folderHandle, relative, false, folder.folderHandle);
}

Status Folder::makeFolders(const std::wstring &relative, Folder &folder) const
{
    const Status found = openFolder(relative, folder);
    if (found != Status::Missing)
        return found;
    return walk(folderHandle, relative, true, folder.folderHandle);
}

EntryType Folder::entryType(const std::wstring &name) const
{
    if (!isOpen() || !isPlainName(name))
        return EntryType::Unknown;
    std::wstring folderName;
    if (!NT_SUCCESS(nameOf(nativeOf(folderHandle), folderName)))
        return EntryType::Unknown;
    return typeOfEntry(nativeOf(folderHandle), folderName, name);
}

Status Folder::openFile(const std::wstring &relative, InputFile &file) const
{
    file.close();
    if (!isOpen())
        return Status::Failed;
    if (!isPlainPath(relative))
        return Status::Escapes;
    std::wstring folderPart;
    std::wstring name;
    splitLast(relative, folderPart, name);
    Folder parent;
    if (!folderPart.empty()) {
        const Status opened = openFolder(folderPart, parent);
        if (opened != Status::Done)
            return opened;
    }
    Examined examined;
    const Status opened
        = openRegular(nativeOf(folderPart.empty() ? folderHandle : parent.folderHandle), name,
            file.handle, examined);
    if (opened == Status::Done)
        file.fileSize = examined.size;
    return opened;
}

Status Folder::createFile(const std::wstring &name, OutputFile &file) const
{
    file.discard();
    if (!isOpen())
        return Status::Failed;
    if (!isPlainName(name))
        return Status::Escapes;
    const HANDLE at = nativeOf(folderHandle);

    // A regular file under the name hands its read-only attribute on to the new file, as an
    // atomic save keeps a file's permissions; install() replaces it all the same.
    bool readOnly = false;
    {
        std::wstring folderName;
        SystemHandle existing;
        Examined examined;
        readOnly = NT_SUCCESS(nameOf(at, folderName))
            && NT_SUCCESS(openRelative(
                at, name, examineAccess, 0, shareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT, existing))
            && isDiskFile(nativeOf(existing)) && NT_SUCCESS(examine(nativeOf(existing), examined))
            && typeOf(examined, folderName, name) == EntryType::RegularFile
            && (examined.attributes & FILE_ATTRIBUTE_READONLY);
    }

    HANDLE copy = nullptr;
    if (!DuplicateHandle(
            GetCurrentProcess(), at, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return Status::Failed;
    SystemHandle folderCopy(valueOf(copy));

    SystemHandle created;
    std::wstring temporary;
    NTSTATUS status = statusObjectNameCollision;
    for (int attempt = 0; attempt < 16 && status == statusObjectNameCollision; ++attempt) {
        temporary = makeTemporaryName();
        // DELETE: the file is renamed into place, or removed, through this handle.
        status = openRelative(at, temporary, GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES,
            FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ, FILE_CREATE,
            FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SEQUENTIAL_ONLY, created);
    }
    if (!NT_SUCCESS(status))
        return creationFailure(status);

    file.folder = std::move(folderCopy);
    file.file = std::move(created);
    file.name = name;
    file.temporaryName = std::move(temporary);
    // The attribute is judged when a file is opened, so the open handle still writes.
    if (readOnly && !setReadOnly(nativeOf(file.file), true)) {
        file.discard();
        return Status::Failed;
    }
    return Status::Done;
}

Status Folder::copyFile(const std::wstring &from, const std::wstring &to) const
{
    if (!isOpen())
        return Status::Failed;
    if (!isPlainName(from) || !isPlainName(to))
        return Status::Escapes;
    const HANDLE at = nativeOf(folderHandle);
    SystemHandle source;
    Examined examined;
    const Status opened = openRegular(at, from, source, examined);
    if (opened != Status::Done)
        return opened;

    SystemHandle copy;
    if (!NT_SUCCESS(openRelative(at, to, GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES,
            FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ, FILE_CREATE,
            FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SEQUENTIAL_ONLY, copy)))
        return Status::Failed;

    bool copied = true;
    std::vector<char> buffer(std::size_t(1) << 20);
    for (;;) {
        const long long count = readSome(nativeOf(source), buffer.data(), buffer.size());
        if (count <= 0) {
            copied = count == 0;
            break;
        }
        if (!writeAll(nativeOf(copy), buffer.data(), std::size_t(count))) {
            copied = false;
            break;
        }
    }
    if (copied && (examined.attributes & FILE_ATTRIBUTE_READONLY))
        copied = setReadOnly(nativeOf(copy), true);
    if (!copied) {
        deleteThrough(nativeOf(copy));
        return Status::Failed;
    }
    return Status::Done;
}

Status Folder::removeFile(const std::wstring &name) const
{
    if (!isOpen())
        return Status::Failed;
    if (!isPlainName(name))
        return Status::Escapes;
    const HANDLE at = nativeOf(folderHandle);
    std::wstring folderName;
    if (!NT_SUCCESS(nameOf(at, folderName)))
        return Status::Failed;
    // FILE_OPEN_REPARSE_POINT: a link is opened, and removed, itself.
    SystemHandle entry;
    const NTSTATUS status
        = openRelative(at, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0, shareAll,
            FILE_OPEN, FILE_OPEN_REPARSE_POINT, entry);
    if (!NT_SUCCESS(status))
        return isMissing(status) ? Status::Missing : Status::Failed;

    Examined examined;
    if (isDiskFile(nativeOf(entry))) {
        if (!NT_SUCCESS(examine(nativeOf(entry), examined)))
            return Status::Failed;
    } else if (!NT_SUCCESS(nameOf(nativeOf(entry), examined.name))) {
        return Status::Failed;
    }
    // A handle that reached something else than the entry (a link followed in spite of
    // FILE_OPEN_REPARSE_POINT, as Wine does) is never used to remove anything.
    if (!isEntryOf(folderName, name, examined.name))
        return Status::Failed;
    if ((examined.attributes & FILE_ATTRIBUTE_DIRECTORY)
        && !(examined.attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return Status::WrongType;
    return NT_SUCCESS(deleteThrough(nativeOf(entry))) ? Status::Done : Status::Failed;
}

} // namespace ClientFolder

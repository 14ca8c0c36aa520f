// ClientFiles on the file attributes of Win32 (run under Wine): reparse points of every kind
// count as links. The runner's fixtures hold links/client/ with "file" (12 bytes),
// "folder/inner.txt", "folder-link" (to ../outside) and "file-link" (to ../outside/victim.txt),
// made as POSIX symbolic links, which Wine shows through its Z: drive. Junctions and Windows
// symbolic links are made here where the system can make them.

#include "clientfiles.h"
#include "winfiles.h"
#include "wintest.h"

#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

using ClientFiles::EntryType;

namespace {
std::wstring fixtures;

std::wstring client()
{
    return fixtures + L"\\links\\client";
}

bool isLink(EntryType type)
{
    return type == EntryType::Link;
}

// The mount-point form of REPARSE_DATA_BUFFER, which only the driver headers declare.
struct MountPointReparseBuffer
{
    DWORD reparseTag;
    WORD reparseDataLength;
    WORD reserved;
    WORD substituteNameOffset;
    WORD substituteNameLength;
    WORD printNameOffset;
    WORD printNameLength;
    WCHAR pathBuffer[1];
};

// Makes `link` a new folder and turns it into a junction to the absolute folder `target`,
// as "mklink /J" does. 0 on success, otherwise the error code.
DWORD makeJunction(const std::wstring &link, const std::wstring &target)
{
    if (!CreateDirectoryW(link.c_str(), nullptr))
        return GetLastError();
    const HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return GetLastError();

    const std::wstring substitute = L"\\??\\" + target;
    const std::size_t substituteBytes = substitute.size() * sizeof(WCHAR);
    const std::size_t printBytes = target.size() * sizeof(WCHAR);
    std::vector<BYTE> bytes(
        sizeof(MountPointReparseBuffer) + substituteBytes + printBytes + 2 * sizeof(WCHAR));
    auto *buffer = reinterpret_cast<MountPointReparseBuffer *>(bytes.data());
    buffer->reparseTag = IO_REPARSE_TAG_MOUNT_POINT;
    buffer->substituteNameOffset = 0;
    buffer->substituteNameLength = WORD(substituteBytes);
    buffer->printNameOffset = WORD(substituteBytes + sizeof(WCHAR));
    buffer->printNameLength = WORD(printBytes);
    auto *names = reinterpret_cast<BYTE *>(buffer->pathBuffer);
    std::memcpy(names, substitute.c_str(), substituteBytes + sizeof(WCHAR));
    std::memcpy(names + buffer->printNameOffset, target.c_str(), printBytes + sizeof(WCHAR));
    // The four name fields and both names with their terminators.
    buffer->reparseDataLength
        = WORD(4 * sizeof(WORD) + buffer->printNameOffset + printBytes + sizeof(WCHAR));
    const DWORD size = DWORD(offsetof(MountPointReparseBuffer, substituteNameOffset))
        + buffer->reparseDataLength;
    DWORD returned = 0;
    const bool made = DeviceIoControl(
        folder, FSCTL_SET_REPARSE_POINT, buffer, size, nullptr, 0, &returned, nullptr);
    const DWORD error = made ? 0 : GetLastError();
    CloseHandle(folder);
    if (!made)
        RemoveDirectoryW(link.c_str());
    return error;
}

// A fresh folder below the temporary folder with "outside\victim.txt" and an empty
// "client" folder.
std::wstring makeScratch(const wchar_t *name)
{
    wchar_t temporary[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
    const std::wstring scratch = std::wstring(temporary, length) + L"zarvenor-" + name + L"-"
        + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(scratch.c_str(), nullptr);
    CreateDirectoryW((scratch + L"\\client").c_str(), nullptr);
    CreateDirectoryW((scratch + L"\\outside").c_str(), nullptr);
    writeFile(scratch + L"\\outside\\victim.txt", "victim");
    return scratch;
}

// The whole content of `relative` below `root` as LinkCheck::openRegularFile reads it, or
// "refused".
std::string openAndRead(ClientFiles::LinkCheck &check, const std::wstring &relative)
{
    ClientFiles::RegularFile file;
    if (!check.openRegularFile(relative, file))
        return file.isOpen() ? "refused, but left open" : "refused";
    std::string content;
    char buffer[5];
    for (long long count; (count = file.read(buffer, sizeof buffer)) > 0;)
        content.append(buffer, std::size_t(count));
    return std::to_string(file.size()) + ":" + content;
}

// The walk and the read on a client folder whose `link` leads to a folder holding
// "victim.txt".
void checkFolderLink(const std::wstring &root, const std::wstring &link)
{
    CHECK(isLink(ClientFiles::entryType(root + L"\\" + link)));
    ClientFiles::LinkCheck check(root);
    CHECK(!check.isLinkFree(link));
    CHECK(!check.isLinkFree(link + L"/victim.txt"));
    CHECK(!check.isLinkFree(link + L"/new/x.bin"));
    CHECK_EQUAL(openAndRead(check, link + L"/victim.txt"), std::string("refused"));
    // The root itself may be reached through a link.
    CHECK(ClientFiles::LinkCheck(root + L"\\" + link).isLinkFree(L"victim.txt"));
    // Only the last component is judged by the read.
    std::string content;
    CHECK(ClientFiles::readRegularFile(root + L"\\" + link + L"\\victim.txt", 4096, content));
    CHECK_EQUAL(content, std::string("victim"));
}

void checkFileLink(const std::wstring &root, const std::wstring &link)
{
    CHECK(isLink(ClientFiles::entryType(root + L"\\" + link)));
    CHECK(!ClientFiles::LinkCheck(root).isLinkFree(link));
    ClientFiles::LinkCheck check(root);
    CHECK_EQUAL(openAndRead(check, link), std::string("refused"));
    std::string content = "untouched";
    CHECK(!ClientFiles::readRegularFile(root + L"\\" + link, 4096, content));
    CHECK_EQUAL(content, std::string());
}

void plainEntries()
{
    const std::wstring root = client();
    CHECK(ClientFiles::entryType(root + L"\\file") == EntryType::RegularFile);
    CHECK(ClientFiles::entryType(root + L"/folder") == EntryType::Folder);
    CHECK(ClientFiles::entryType(root + L"\\missing") == EntryType::Missing);
    CHECK(ClientFiles::entryType(root + L"\\missing\\x") == EntryType::Missing);

    ClientFiles::LinkCheck check(root);
    CHECK(check.isLinkFree(L"file"));
    CHECK(check.isLinkFree(L"folder/inner.txt"));
    CHECK(check.isLinkFree(L"folder/new/deeper/x.bin"));
    CHECK(ClientFiles::LinkCheck(root + L"\\").isLinkFree(L"folder/inner.txt"));
    CHECK_EQUAL(openAndRead(check, L"file"), std::string("12:twelve bytes"));
    CHECK_EQUAL(openAndRead(check, L"folder/inner.txt"), std::string("5:inner"));
    CHECK_EQUAL(openAndRead(check, L"folder"), std::string("refused"));
    CHECK_EQUAL(openAndRead(check, L"missing"), std::string("refused"));
    CHECK_EQUAL(openAndRead(check, L"missing/x"), std::string("refused"));

    std::string content;
    CHECK(ClientFiles::readRegularFile(root + L"\\file", 12, content));
    CHECK_EQUAL(content, std::string("twelve bytes"));
    CHECK(!ClientFiles::readRegularFile(root + L"\\file", 11, content));
    CHECK(!ClientFiles::readRegularFile(root + L"\\folder", 4096, content));
    CHECK(!ClientFiles::readRegularFile(root + L"\\missing", 4096, content));
}

void posixFolderLink()
{
    if (!(GetFileAttributesW((client() + L"\\folder-link").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT))
        return WinTest::skip(
            "this Wine does not show a symbolic link to a folder as a reparse point");
    checkFolderLink(client(), L"folder-link");
}

void posixFileLink()
{
    const DWORD attributes = GetFileAttributesW((client() + L"\\file-link").c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return WinTest::skip("this Wine shows a symbolic link to a file as the file itself");
    checkFileLink(client(), L"file-link");
}

void junction()
{
    const std::wstring scratch = makeScratch(L"junction");
    const DWORD error = makeJunction(scratch + L"\\client\\mods", scratch + L"\\outside");
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION)
        return WinTest::skip("this system cannot make junctions (FSCTL_SET_REPARSE_POINT: error "
            + std::to_string(error) + ")");
    CHECK_EQUAL(error, DWORD(0));
    checkFolderLink(scratch + L"\\client", L"mods");
}

void symbolicLinks()
{
    const std::wstring scratch = makeScratch(L"symlink");
    const std::wstring fileLink = scratch + L"\\client\\x.bin";
    const std::wstring folderLink = scratch + L"\\client\\maps";
    // Wine answers success without making anything: the attributes tell.
    if (!CreateSymbolicLinkW(fileLink.c_str(), (scratch + L"\\outside\\victim.txt").c_str(),
            SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)
        || GetFileAttributesW(fileLink.c_str()) == INVALID_FILE_ATTRIBUTES)
        return WinTest::skip("this system cannot make symbolic links (error "
            + std::to_string(GetLastError()) + ")");
    checkFileLink(scratch + L"\\client", L"x.bin");
    CHECK(CreateSymbolicLinkW(folderLink.c_str(), (scratch + L"\\outside").c_str(),
        SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE));
    checkFolderLink(scratch + L"\\client", L"maps");
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::printf("usage: %s <fixtures folder>\n", argv[0]);
        return 2;
    }
    fixtures = wide(argv[1]);
    return WinTest::runAll({
        {"plain files and folders", plainEntries},
        {"folder link made by POSIX", posixFolderLink},
        {"file link made by POSIX", posixFileLink},
        {"junction", junction},
        {"symbolic links", symbolicLinks},
    });
}

// ClientFolder on the NT file API, run under Wine: entries reached, read, made, replaced and
// removed relative to folder handles, no link followed, no FIFO or device opened for reading,
// and paths longer than MAX_PATH. Each case works in a fresh folder "cf/run-<n>/<case>" of the
// fixtures folder holding "client" (with "file", 12 bytes, and "folder/inner.txt") and
// "outside" (with "victim.txt"), which the links lead to. POSIX symbolic links, FIFOs and
// device nodes, which a Win32 program cannot make under Wine, are made on request by the
// runner's agent (run-wine-tests.sh), as another user of a shared game folder would make them.

#include "clientfolder.h"
#include "winfiles.h"
#include "wintest.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using ClientFolder::EntryType;
using ClientFolder::Folder;
using ClientFolder::Status;

namespace WinTest {
inline std::string describe(Status status)
{
    static const char *const names[]
        = {"Done", "Missing", "Escapes", "NotFolder", "WrongType", "TooLarge", "Failed"};
    return names[int(status)];
}

inline std::string describe(EntryType type)
{
    static const char *const names[]
        = {"Missing", "RegularFile", "Folder", "Link", "Other", "Unknown"};
    return names[int(type)];
}
} // namespace WinTest

namespace {
std::wstring fixtures; // as the runner gives it: "Z:/..."

std::wstring backslashed(std::wstring path)
{
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// The "\\?\" form of an absolute path, which the checks below use to reach long paths.
std::wstring longForm(const std::wstring &path)
{
    return L"\\\\?\\" + backslashed(path);
}

DWORD attributesOf(const std::wstring &path)
{
    return GetFileAttributesW(longForm(path).c_str());
}

bool exists(const std::wstring &path)
{
    return attributesOf(path) != INVALID_FILE_ATTRIBUTES;
}

bool isReadOnly(const std::wstring &path)
{
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// The content of the file at `path`, or "<none>" when it cannot be read.
std::string contentOf(const std::wstring &path)
{
    const HANDLE file = CreateFileW(longForm(path).c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<none>";
    std::string content;
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0)
        content.append(buffer, count);
    CloseHandle(file);
    return content;
}

bool makeFile(const std::wstring &path, const std::string &content)
{
    const HANDLE file
        = CreateFileW(longForm(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool done = WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr)
        && written == content.size();
    return CloseHandle(file) && done;
}

bool makeFolder(const std::wstring &path)
{
    return CreateDirectoryW(longForm(path).c_str(), nullptr)
        || GetLastError() == ERROR_ALREADY_EXISTS;
}

// Every entry below `folder` ("name" -> content, "<folder>", or "<link>" for a reparse point,
// which is not entered), the way the file system lists them.
std::map<std::wstring, std::string> treeOf(const std::wstring &folder)
{
    std::map<std::wstring, std::string> tree;
    std::vector<std::wstring> pending {std::wstring()};
    while (!pending.empty()) {
        const std::wstring relative = pending.back();
        pending.pop_back();
        const std::wstring path = relative.empty() ? folder : folder + L"/" + relative;
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((longForm(path) + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            continue;
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring entry = relative.empty() ? name : relative + L"/" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                tree[entry] = "<link>";
            } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                tree[entry] = "<folder>";
                pending.push_back(entry);
            } else {
                tree[entry] = contentOf(folder + L"/" + entry);
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    return tree;
}

// The names in `folder` that hold a temporary file of the service.
std::vector<std::wstring> temporaryFilesIn(const std::wstring &folder)
{
    std::vector<std::wstring> found;
    for (const auto &entry : treeOf(folder))
        if (entry.first.find(L".zarvenor-") != std::wstring::npos)
            found.push_back(entry.first);
    return found;
}

std::string readAll(ClientFolder::InputFile &file)
{
    std::string whole;
    char chunk[5]; // smaller than most contents: several reads
    for (long long count; (count = file.read(chunk, sizeof chunk)) > 0;)
        whole.append(chunk, std::size_t(count));
    return whole;
}

// "size:content" of the regular file at `relative`, or the status of a refused open.
std::string openAndRead(const Folder &folder, const std::wstring &relative)
{
    ClientFolder::InputFile file;
    const Status status = folder.openFile(relative, file);
    if (status != Status::Done)
        return WinTest::describe(status) + (file.isOpen() ? " (left open)" : "");
    return std::to_string(file.size()) + ":" + readAll(file);
}

void note(const std::string &text)
{
    std::printf("NOTE   %s\n", text.c_str());
}

int nextCase = 0;

// A folder of this run's own below "cf", made exclusively (Wine's process ids repeat from run
// to run), "cf/run-<n>".
const std::string &runFolder()
{
    static const std::string folder = [] {
        makeFolder(fixtures + L"/cf");
        for (int run = 1;; ++run) {
            const std::string name = "cf/run-" + std::to_string(run);
            if (CreateDirectoryW(longForm(fixtures + L"/" + wide(name)).c_str(), nullptr)
                || GetLastError() != ERROR_ALREADY_EXISTS)
                return name;
        }
    }();
    return folder;
}

// One case's folder: "cf/run-<n>/<case>" with "client" and "outside", and the client folder open.
struct Scratch
{
    explicit Scratch(const std::wstring &suffix = std::wstring())
    {
        relative = runFolder() + "/" + std::to_string(++nextCase) + utf8(suffix);
        base = fixtures + L"/" + wide(relative);
        ready = true;
        for (std::size_t slash = relative.find('/'); ready && slash != std::string::npos;
             slash = relative.find('/', slash + 1))
            ready = makeFolder(fixtures + L"/" + wide(relative.substr(0, slash)));
        ready = ready && makeFolder(base) && makeFolder(client()) && makeFolder(client(L"folder"))
            && makeFolder(outside()) && makeFile(client(L"file"), "twelve bytes")
            && makeFile(client(L"folder/inner.txt"), "inner")
            && makeFile(outside(L"victim.txt"), "victim")
            && Folder::open(client(), folder) == Status::Done;
        CHECK(ready);
    }

    std::wstring client(const std::wstring &entry = std::wstring()) const
    {
        return base + L"/client" + (entry.empty() ? L"" : L"/" + entry);
    }
    std::wstring outside(const std::wstring &entry = std::wstring()) const
    {
        return base + L"/outside" + (entry.empty() ? L"" : L"/" + entry);
    }

    // Asks the runner's agent for a POSIX entry at `entry` of the client folder; `target`
    // (for links) is relative to this case's folder. "ok", "unsupported" or "failed".
    std::string posix(const std::string &request, const std::string &entry,
        const std::string &target = std::string()) const
    {
        const std::wstring agent = fixtures + L"/agent";
        makeFolder(agent);
        std::string line = request + " " + relative + "/client/" + entry;
        if (!target.empty())
            line += " " + relative + "/" + target;
        DeleteFileW(longForm(agent + L"/reply").c_str());
        if (!makeFile(agent + L"/request.new", line + "\n")
            || !MoveFileExW(longForm(agent + L"/request.new").c_str(),
                longForm(agent + L"/request").c_str(), MOVEFILE_REPLACE_EXISTING))
            return "failed";
        // The agent answers within a fraction of a second; the limit only ends a run whose
        // agent is gone.
        for (int waited = 0; waited < 6000 && !exists(agent + L"/reply"); ++waited)
            Sleep(10);
        std::string reply = contentOf(agent + L"/reply");
        DeleteFileW(longForm(agent + L"/reply").c_str());
        while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
            reply.pop_back();
        return reply;
    }

    // A link at `entry` to `target`, a FIFO or a device: false, with a note, when the agent
    // cannot make it here (a device needs root), a failure when it should have.
    bool make(const std::string &kind, const std::string &entry) const
    {
        std::string reply;
        if (kind == "link-to-folder")
            reply = posix("link", entry, "outside");
        else if (kind == "link-to-file")
            reply = posix("link", entry, "outside/victim.txt");
        else if (kind == "dangling link")
            reply = posix("link", entry, "outside/missing.txt");
        else if (kind == "fifo")
            reply = posix("fifo", entry);
        else if (kind == "device")
            reply = posix("device", entry);
        else
            reply = "unknown kind " + kind;
        if (reply == "unsupported") {
            note(kind + " at " + entry + " not made: the agent cannot make it (no root)");
            return false;
        }
        CHECK_EQUAL(reply, std::string("ok"));
        return reply == "ok";
    }

    std::string relative; // below the fixtures folder, '/'-separated
    std::wstring base;
    Folder folder;
    bool ready = false;
};

// The entries every reading case finds in its client folder, beside "file" and "folder":
// links to a folder and to a file outside, a link inside "folder", a FIFO and a device.
struct LinkedScratch : Scratch
{
    LinkedScratch()
    {
        ready = ready && make("link-to-folder", "link-to-folder")
            && make("link-to-file", "link-to-file") && make("link-to-folder", "folder/link")
            && make("fifo", "fifo");
        hasDevice = ready && make("device", "device");
    }
    bool hasDevice = false;
};

void entryTypes()
{
    LinkedScratch scratch;
    if (!scratch.ready)
        return;
    const struct
    {
        const wchar_t *name;
        EntryType expected;
    } rows[] = {
        {L"file", EntryType::RegularFile},
        {L"folder", EntryType::Folder},
        {L"missing", EntryType::Missing},
        {L"link-to-folder", EntryType::Link},
        {L"link-to-file", EntryType::Link},
        {L"fifo", EntryType::Other},
        {L"device", EntryType::Other},
        {L"", EntryType::Unknown},
        {L"folder/inner.txt", EntryType::Unknown}, // a path, not a name
        {L"file:stream", EntryType::Unknown},
    };
    for (const auto &row : rows) {
        if (std::wstring(row.name) == L"device" && !scratch.hasDevice)
            continue;
        WinTest::Row named(utf8(row.name));
        CHECK_EQUAL(scratch.folder.entryType(row.name), row.expected);
    }
}

void openFile()
{
    LinkedScratch scratch;
    if (!scratch.ready)
        return;
    const auto outsideBefore = treeOf(scratch.outside());
    const struct
    {
        const wchar_t *relative;
        std::string expected;
    } rows[] = {
        {L"file", "12:twelve bytes"},
        {L"FILE", "12:twelve bytes"}, // names are found as Windows finds them
        {L"folder/inner.txt", "5:inner"},
        {L"folder", "WrongType"},
        {L"missing", "Missing"},
        {L"missing/x", "Missing"},
        {L"file/x", "NotFolder"},
        {L"link-to-file", "Escapes"},
        {L"link-to-folder/victim.txt", "Escapes"},
        {L"folder/link/victim.txt", "Escapes"},
        {L"fifo", "WrongType"},
        {L"device", "WrongType"},
        {L"file:stream", "Escapes"},
        {L"folder/../file", "Escapes"},
        {L"./file", "Escapes"},
        {L"folder//inner.txt", "Escapes"},
        {L"", "Escapes"},
    };
    for (const auto &row : rows) {
        if (std::wstring(row.relative) == L"device" && !scratch.hasDevice)
            continue;
        WinTest::Row named(utf8(row.relative));
        CHECK_EQUAL(openAndRead(scratch.folder, row.relative), row.expected);
    }

    // The whole small file, bounded; and the reader that keeps its last folder open.
    std::string content = "untouched";
    CHECK_EQUAL(scratch.folder.readFile(L"file", 12, content), Status::Done);
    CHECK_EQUAL(content, std::string("twelve bytes"));
    CHECK_EQUAL(scratch.folder.readFile(L"file", 11, content), Status::TooLarge);
    CHECK_EQUAL(content, std::string());
    CHECK_EQUAL(scratch.folder.readFile(L"fifo", 4096, content), Status::WrongType);
    ClientFolder::FileReader reader(scratch.folder);
    for (const wchar_t *relative : {L"folder/inner.txt", L"file", L"folder/inner.txt"}) {
        WinTest::Row named("reader " + utf8(relative));
        ClientFolder::InputFile file;
        CHECK_EQUAL(reader.open(relative, file), Status::Done);
    }
    ClientFolder::InputFile file;
    CHECK_EQUAL(reader.open(L"folder/link/victim.txt", file), Status::Escapes);
    CHECK(!file.isOpen());
    CHECK(treeOf(scratch.outside()) == outsideBefore);
}

void folders()
{
    LinkedScratch scratch;
    if (!scratch.ready)
        return;
    const auto outsideBefore = treeOf(scratch.outside());
    const struct
    {
        bool make;
        const wchar_t *relative;
        Status expected;
    } rows[] = {
        {false, L"folder", Status::Done},
        {false, L"Folder", Status::Done},
        {false, L"missing", Status::Missing},
        {false, L"file", Status::NotFolder},
        {false, L"link-to-folder", Status::Escapes},
        {false, L"link-to-file", Status::Escapes},
        {false, L"folder/link", Status::Escapes},
        {true, L"new/deeper/still", Status::Done},
        {true, L"folder/new", Status::Done},
        {true, L"folder", Status::Done},
        {true, L"link-to-folder/new", Status::Escapes},
        {true, L"folder/link/new", Status::Escapes},
        {true, L"file/new", Status::NotFolder},
        {true, L"fifo/new", Status::NotFolder},
        {true, L"new/../escape", Status::Escapes},
        {true, L"a:b/c", Status::Escapes},
    };
    for (const auto &row : rows) {
        WinTest::Row named(std::string(row.make ? "make " : "open ") + utf8(row.relative));
        Folder folder;
        const Status status = row.make ? scratch.folder.makeFolders(row.relative, folder)
                                       : scratch.folder.openFolder(row.relative, folder);
        CHECK_EQUAL(status, row.expected);
        CHECK(folder.isOpen() == (status == Status::Done));
        if (status == Status::Done)
            CHECK(attributesOf(scratch.client(row.relative)) & FILE_ATTRIBUTE_DIRECTORY);
    }
    // The folder opened is the one named: an entry made through it appears there.
    Folder made;
    CHECK_EQUAL(scratch.folder.makeFolders(L"new/deeper", made), Status::Done);
    CHECK_EQUAL(made.removeFile(L"still"), Status::WrongType);
    CHECK(treeOf(scratch.outside()) == outsideBefore);
}

// createFile, write and install over each kind of entry at the target.
void install()
{
    const struct
    {
        const char *row;
        const char *target; // what is at "target" before
        Status expected;
    } rows[] = {
        {"nothing there", "missing", Status::Done},
        {"a file", "file", Status::Done},
        {"a read-only file", "read-only", Status::Done},
        // Wine can neither replace nor remove a POSIX FIFO or device node through a handle
        // (and Windows has none in a folder): the install fails and the entry stays.
        {"a FIFO", "fifo", Status::Failed},
        {"a device", "device", Status::Failed},
        {"a link to a file outside", "link-to-file", Status::Done},
        {"a dangling link", "dangling link", Status::Done},
        {"a folder", "folder", Status::Failed},
        {"a link to a folder outside", "link-to-folder", Status::Failed},
    };
    for (const auto &row : rows) {
        WinTest::Row named(row.row);
        Scratch scratch;
        if (!scratch.ready)
            return;
        const std::string kind = row.target;
        const std::wstring target = scratch.client(L"target");
        if (kind == "file" || kind == "read-only")
            CHECK(makeFile(target, "old content"));
        if (kind == "read-only")
            CHECK(SetFileAttributesW(longForm(target).c_str(), FILE_ATTRIBUTE_READONLY));
        if (kind == "folder")
            CHECK(makeFolder(target) && makeFile(target + L"/kept", "kept"));
        if (kind != "missing" && kind != "file" && kind != "read-only" && kind != "folder"
            && !scratch.make(kind, "target"))
            continue;
        const auto outsideBefore = treeOf(scratch.outside());
        const auto targetBefore = treeOf(target);
        const EntryType typeBefore = scratch.folder.entryType(L"target");

        ClientFolder::OutputFile file;
        CHECK_EQUAL(scratch.folder.createFile(L"target", file), Status::Done);
        CHECK(file.write("new ", 4) && file.write("content", 7));
        CHECK_EQUAL(file.install(), row.expected);
        CHECK(!file.isOpen());

        if (row.expected == Status::Done) {
            CHECK_EQUAL(contentOf(target), std::string("new content"));
            CHECK(!(attributesOf(target) & FILE_ATTRIBUTE_REPARSE_POINT));
            // A read-only file's attribute is handed on, as its permissions would be.
            CHECK_EQUAL(isReadOnly(target), kind == "read-only");
        } else {
            CHECK_EQUAL(scratch.folder.entryType(L"target"), typeBefore);
            CHECK(treeOf(target) == targetBefore);
        }
        CHECK(temporaryFilesIn(scratch.client()).empty());
        CHECK(treeOf(scratch.outside()) == outsideBefore);
    }
}

// A file made and then discarded, or dropped, leaves the folder as it was.
void discard()
{
    for (const bool readOnly : {false, true}) {
        for (const bool explicitly : {false, true}) {
            WinTest::Row named(std::string(readOnly ? "read-only target, " : "target, ")
                + (explicitly ? "discarded" : "dropped"));
            Scratch scratch;
            if (!scratch.ready)
                return;
            if (readOnly)
                CHECK(SetFileAttributesW(
                    longForm(scratch.client(L"file")).c_str(), FILE_ATTRIBUTE_READONLY));
            const auto before = treeOf(scratch.client());
            {
                ClientFolder::OutputFile file;
                CHECK_EQUAL(scratch.folder.createFile(L"file", file), Status::Done);
                CHECK(file.write("new content", 11));
                if (explicitly) {
                    file.discard();
                    CHECK(!file.isOpen());
                    CHECK_EQUAL(file.install(), Status::Failed);
                }
            }
            CHECK(treeOf(scratch.client()) == before);
            CHECK_EQUAL(isReadOnly(scratch.client(L"file")), readOnly);
        }
    }
}

void copyFile()
{
    LinkedScratch scratch;
    if (!scratch.ready)
        return;
    CHECK(makeFile(scratch.client(L"read-only"), "kept as it is"));
    CHECK(SetFileAttributesW(
        longForm(scratch.client(L"read-only")).c_str(), FILE_ATTRIBUTE_READONLY));
    const auto outsideBefore = treeOf(scratch.outside());
    const struct
    {
        const wchar_t *from;
        const wchar_t *to;
        Status expected;
    } rows[] = {
        {L"file", L"file.launcher-backup", Status::Done},
        {L"read-only", L"read-only.launcher-backup", Status::Done},
        {L"link-to-file", L"copy-of-link", Status::Escapes},
        {L"link-to-folder", L"copy-of-folder-link", Status::Escapes},
        {L"fifo", L"copy-of-fifo", Status::WrongType},
        {L"device", L"copy-of-device", Status::WrongType},
        {L"folder", L"copy-of-folder", Status::WrongType},
        {L"missing", L"copy-of-missing", Status::Missing},
        {L"file", L"folder", Status::Failed}, // the copy is never made over an entry
        {L"file", L"link-to-file", Status::Failed},
        {L"file", L"sub/copy", Status::Escapes},
    };
    for (const auto &row : rows) {
        if (std::wstring(row.from) == L"device" && !scratch.hasDevice)
            continue;
        WinTest::Row named(utf8(row.from) + " to " + utf8(row.to));
        const bool existed = exists(scratch.client(row.to));
        CHECK_EQUAL(scratch.folder.copyFile(row.from, row.to), row.expected);
        if (row.expected == Status::Done) {
            CHECK_EQUAL(contentOf(scratch.client(row.to)), contentOf(scratch.client(row.from)));
            CHECK_EQUAL(isReadOnly(scratch.client(row.to)), isReadOnly(scratch.client(row.from)));
        } else {
            CHECK_EQUAL(exists(scratch.client(row.to)), existed);
        }
    }
    CHECK_EQUAL(contentOf(scratch.client(L"file")), std::string("twelve bytes"));
    CHECK(treeOf(scratch.outside()) == outsideBefore);
}

void removeFile()
{
    LinkedScratch scratch;
    if (!scratch.ready)
        return;
    CHECK(makeFile(scratch.client(L"read-only"), "old"));
    CHECK(SetFileAttributesW(
        longForm(scratch.client(L"read-only")).c_str(), FILE_ATTRIBUTE_READONLY));
    const auto outsideBefore = treeOf(scratch.outside());
    const struct
    {
        const wchar_t *name;
        Status expected;
        bool gone;
    } rows[] = {
        {L"file", Status::Done, true},
        {L"read-only", Status::Done, true},
        {L"folder", Status::WrongType, false},
        {L"missing", Status::Missing, false},
        // Wine cannot remove a POSIX FIFO or device node through a handle.
        {L"fifo", Status::Failed, false},
        {L"device", Status::Failed, false},
        {L"folder/inner.txt", Status::Escapes, false},
    };
    for (const auto &row : rows) {
        if (std::wstring(row.name) == L"device" && !scratch.hasDevice)
            continue;
        WinTest::Row named(utf8(row.name));
        CHECK_EQUAL(scratch.folder.removeFile(row.name), row.expected);
        // (GetFileAttributes does not see a FIFO under Wine; the folder's own look does.)
        if (row.expected != Status::Missing)
            CHECK_EQUAL(scratch.folder.entryType(row.name) == EntryType::Missing, row.gone);
    }
    // A link goes itself, or stays where the system cannot open it as itself (Wine follows
    // POSIX links): what it leads to is never removed.
    for (const wchar_t *link : {L"link-to-file", L"link-to-folder"}) {
        WinTest::Row named(utf8(link));
        const Status status = scratch.folder.removeFile(link);
        CHECK(status == Status::Done || status == Status::Failed);
    }
    CHECK_EQUAL(scratch.folder.removeFile(L"folder:stream"), Status::Escapes);
    CHECK(treeOf(scratch.outside()) == outsideBefore);
    CHECK(exists(scratch.client(L"folder/inner.txt")));
}

// A client folder whose own path is far beyond MAX_PATH: everything below it is reached
// relative to handles, and the folder itself through the "\\?\" form.
void longPath()
{
    const std::wstring component(100, L'x');
    Scratch scratch(L"-" + component + L"/" + component + L"/" + component);
    if (!scratch.ready)
        return;
    CHECK(scratch.client().size() > 320);
    const std::wstring relative = L"deep-" + std::wstring(40, L'y') + L"/" + std::wstring(60, L'z');
    Folder target;
    CHECK_EQUAL(scratch.folder.makeFolders(relative, target), Status::Done);
    ClientFolder::OutputFile file;
    CHECK_EQUAL(target.createFile(L"game.pak", file), Status::Done);
    CHECK(file.write("far away", 8));
    CHECK_EQUAL(file.install(), Status::Done);
    const std::wstring installed = scratch.client(relative + L"/game.pak");
    CHECK(installed.size() > 420);
    CHECK_EQUAL(contentOf(installed), std::string("far away"));
    CHECK_EQUAL(openAndRead(scratch.folder, relative + L"/game.pak"), std::string("8:far away"));
    CHECK_EQUAL(target.entryType(L"game.pak"), EntryType::RegularFile);
    CHECK_EQUAL(target.copyFile(L"game.pak", L"game.pak.launcher-backup"), Status::Done);
    CHECK_EQUAL(target.removeFile(L"game.pak.launcher-backup"), Status::Done);
    CHECK(!exists(installed + L".launcher-backup"));

    // The same folder given with backslashes, a final separator or already in the long form.
    for (const std::wstring &given :
        {backslashed(scratch.client()), scratch.client() + L"/", longForm(scratch.client())}) {
        WinTest::Row named("open " + utf8(given.substr(0, 8)) + "...");
        Folder again;
        CHECK_EQUAL(Folder::open(given, again), Status::Done);
        CHECK_EQUAL(again.entryType(L"file"), EntryType::RegularFile);
    }
}

void clientFolderItself()
{
    Scratch scratch;
    if (!scratch.ready || !scratch.make("link-to-folder", "link-to-folder"))
        return;
    const struct
    {
        std::wstring path;
        Status expected;
    } rows[] = {
        {scratch.client(L"missing"), Status::Missing},
        {scratch.client(L"file"), Status::NotFolder},
        {scratch.client(L"folder"), Status::Done},
        // The client folder may itself be reached through a link: what lies below is judged.
        {scratch.client(L"link-to-folder"), Status::Done},
        {std::wstring(), Status::Missing},
    };
    for (const auto &row : rows) {
        WinTest::Row named(utf8(row.path));
        Folder folder;
        CHECK_EQUAL(Folder::open(row.path, folder), row.expected);
        CHECK(folder.isOpen() == (row.expected == Status::Done));
    }
    Folder linked;
    CHECK_EQUAL(Folder::open(scratch.client(L"link-to-folder"), linked), Status::Done);
    CHECK_EQUAL(openAndRead(linked, L"victim.txt"), std::string("6:victim"));
}

// A folder opened for an install, then moved away by another user and replaced by a link to
// a folder outside: whatever the held handle still does happens in the moved folder, and the
// next walk refuses the link.
void heldFolderReplacedByLink()
{
    Scratch scratch;
    if (!scratch.ready)
        return;
    Folder held;
    CHECK_EQUAL(scratch.folder.makeFolders(L"data", held), Status::Done);
    CHECK(makeFile(scratch.client(L"data/small.pak"), "old"));
    ClientFolder::OutputFile before;
    CHECK_EQUAL(held.createFile(L"small.pak", before), Status::Done);
    CHECK(before.write("new", 3));
    const auto outsideBefore = treeOf(scratch.outside());

    CHECK_EQUAL(scratch.posix("swap", "data", "outside"), std::string("ok"));
    CHECK(attributesOf(scratch.client(L"data")) & FILE_ATTRIBUTE_REPARSE_POINT);

    // Each of these may fail (Wine cannot name a folder moved behind its handle) but none
    // reaches the outside folder.
    const Status installed = before.install();
    const Status copied = held.copyFile(L"small.pak", L"small.pak.launcher-backup");
    ClientFolder::OutputFile after;
    Status made = held.createFile(L"new.pak", after);
    if (made == Status::Done && after.write("new", 3))
        made = after.install();
    const Status removed = held.removeFile(L"small.pak");
    CHECK(treeOf(scratch.outside()) == outsideBefore);
    const std::wstring moved = scratch.client(L"data.moved");
    if (installed == Status::Done)
        CHECK(contentOf(moved + L"/small.pak") == "new" || removed == Status::Done);
    if (copied == Status::Done)
        CHECK(exists(moved + L"/small.pak.launcher-backup"));
    if (made == Status::Done)
        CHECK_EQUAL(contentOf(moved + L"/new.pak"), std::string("new"));
    // (A temporary file may stay in the moved folder: Wine removes a file by the path it was
    // opened by, which now leads through the link, and then finds another file there.)

    Folder again;
    CHECK_EQUAL(scratch.folder.openFolder(L"data", again), Status::Escapes);
    CHECK_EQUAL(scratch.folder.makeFolders(L"data/sub", again), Status::Escapes);
    CHECK_EQUAL(openAndRead(scratch.folder, L"data/victim.txt"), std::string("Escapes"));
    CHECK_EQUAL(scratch.folder.entryType(L"data"), EntryType::Link);
    CHECK(treeOf(scratch.outside()) == outsideBefore);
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
        {"entry types", entryTypes},
        {"open and read files", openFile},
        {"open and make folders", folders},
        {"install over each kind of entry", install},
        {"discard leaves nothing", discard},
        {"copy a file", copyFile},
        {"remove an entry", removeFile},
        {"paths beyond MAX_PATH", longPath},
        {"the client folder itself", clientFolderItself},
        {"held folder replaced by a link", heldFolderReplacedByLink},
    });
}

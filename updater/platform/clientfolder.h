#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

// The client directory worked through handles: the folder is opened once, and every entry
// below it is reached component by component relative to a folder handle already held, never
// by a path text that the system walks again. No link on the way is followed (symbolic links,
// junctions, any reparse point), and what a call examines is the entry it then opens, creates,
// replaces or removes. A folder swapped for a link after it was opened changes nothing: the
// handle still names the folder that was examined.
//
// The interface uses no Qt type, so that the Windows implementation (NtCreateFile relative to
// a root handle) can be built with mingw-w64 and tested under Wine on its own; the Linux one
// (openat2, mkdirat, renameat, unlinkat relative to descriptors) encodes names with Qt Core.
//
// Paths given to a Folder are relative to it: components separated by '/', no empty
// component, no "." or "..", as the manifest path rules accept them; a name is one component.
// Anything else is refused with Status::Escapes. Names are UTF-16/UTF-32 text (std::wstring),
// encoded for the file system by the implementation.
//
// Threads: a Folder's const operations may run on several threads at once (the handle is only
// read). FileReader, InputFile and OutputFile objects belong to one thread at a time.
namespace ClientFolder {

// An open descriptor (POSIX) or HANDLE (Windows), closed with the object. Moves, never copies.
class SystemHandle
{
public:
    static constexpr std::intptr_t none = -1; // also the value of INVALID_HANDLE_VALUE

    SystemHandle() = default;
    explicit SystemHandle(std::intptr_t value) : value(value) { }
    SystemHandle(SystemHandle &&other) noexcept : value(other.release()) { }
    SystemHandle &operator=(SystemHandle &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    SystemHandle(const SystemHandle &) = delete;
    SystemHandle &operator=(const SystemHandle &) = delete;
    ~SystemHandle() { reset(); }

    bool isValid() const { return value != none; }
    std::intptr_t get() const { return value; }
    std::intptr_t release() { return std::exchange(value, none); }
    // Closes the handle held, if any, and holds `other` instead.
    void reset(std::intptr_t other = none);

private:
    std::intptr_t value = none;
};

// What an entry is, as the folder holding it shows it: a link is not followed.
enum class EntryType {
    Missing, // nothing under that name
    RegularFile, // a plain file
    Folder, // a real folder, not a link to one
    Link, // a symbolic link, a junction or any other reparse point, dangling or not
    Other, // a FIFO, a socket or a device
    Unknown, // the entry exists or may exist but cannot be examined
};

// What an operation came to. The service turns Escapes into its containment message and every
// other failure into the message of the step that failed.
enum class Status {
    Done,
    // Nothing under that name, or a folder on the way to it is missing.
    Missing,
    // A component on the way, or the entry itself where the call does not replace it, is a
    // link, junction or reparse point; or the path is not a clean relative one. Nothing behind
    // the link was reached.
    Escapes,
    // A component that must be a folder is something else (a file, a FIFO, a device).
    NotFolder,
    // The entry exists but is not what the call takes: a folder, FIFO, socket or device where
    // a regular file is wanted. Such an entry is never opened for reading.
    WrongType,
    // readFile: the file is larger than allowed.
    TooLarge,
    // Anything else: access refused, an I/O error, a full disk, a name already taken.
    Failed,
};

class Folder;

// A regular file opened for reading by Folder::openFile or FileReader::open.
class InputFile
{
public:
    bool isOpen() const { return handle.isValid(); }
    // The size of the file as it was opened.
    long long size() const { return fileSize; }
    // Reads up to `size` bytes from the current position: the count, 0 at the end of the
    // file, negative on a read error (interruptions are retried). A short count is not the
    // end: only 0 is.
    long long read(char *buffer, std::size_t size);
    void close()
    {
        handle.reset();
        fileSize = -1;
    }

private:
    friend class Folder;
    SystemHandle handle;
    long long fileSize = -1;
};

// A new file being written in a folder, made by Folder::createFile, that has no visible name
// yet (Linux: an unnamed O_TMPFILE file, or a temporary name where the file system has no
// unnamed files; Windows: a temporary name). install() puts it under its name in that folder.
// Destroyed or discarded without install(), it leaves nothing behind. Moves, never copies.
class OutputFile
{
public:
    OutputFile() = default;
    OutputFile(OutputFile &&other) noexcept = default;
    OutputFile &operator=(OutputFile &&other) noexcept;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile() { discard(); }

    bool isOpen() const { return file.isValid(); }
    // Writes all `size` bytes at the current position (short writes and interruptions are
    // continued). False when not every byte could be written (a full disk, an I/O error).
    bool write(const char *data, std::size_t size);
    // The open file's own handle (a descriptor on POSIX, a HANDLE on Windows), for advice such
    // as WriteBack::startWriteBack. Stays owned by this object.
    std::intptr_t nativeHandle() const { return file.get(); }
    // Flushes the data written to the disk (fdatasync, FlushFileBuffers; a file system that has
    // no such flush is no failure), then puts the file under its name in its folder, in one
    // rename relative to the folder's handle that replaces whatever entry has the name (a
    // regular file, also a read-only one, a FIFO, a link, which is replaced and not followed),
    // except a folder. The file is closed afterwards either way; on failure the temporary
    // file is removed and the entry under the name is as it was.
    Status install();
    // Closes the file and removes the temporary file; the entry under the name is untouched.
    void discard();

private:
    friend class Folder;
    SystemHandle folder; // a handle of its own on the folder it is installed in
    SystemHandle file;
    std::wstring name; // the name it is installed under
    std::wstring temporaryName; // empty while the file has no name (Linux O_TMPFILE)
};

// An open folder: the client directory itself, or a folder reached below it. Moves, never
// copies.
class Folder
{
public:
    Folder() = default;
    Folder(Folder &&) noexcept = default;
    Folder &operator=(Folder &&) noexcept = default;

    bool isOpen() const { return folderHandle.isValid(); }
    const SystemHandle &handle() const { return folderHandle; }

    // Opens the folder at `path`, an absolute path ('/' separators; on Windows also '\', and
    // no MAX_PATH limit). The folder and the folders above it may be reached through links:
    // what lies below it is judged. Missing, NotFolder (a file there) or Failed otherwise.
    static Status open(const std::wstring &path, Folder &folder);

    // Opens the existing folder `relative` below this one ("" opens this folder once more).
    // Escapes when a component is a link; Missing or NotFolder when one is missing or no
    // folder.
    Status openFolder(const std::wstring &relative, Folder &folder) const;

    // As openFolder, creating each missing folder on the way with mkdirat / NtCreateFile
    // relative to its parent's handle, with the system's default permissions for a new folder.
    // A folder that another process creates meanwhile is taken as found.
    Status makeFolders(const std::wstring &relative, Folder &folder) const;

    // What the entry `name` of this folder is; a link is reported, not followed.
    EntryType entryType(const std::wstring &name) const;

    // Opens the regular file at `relative` for reading: every folder on the way is reached
    // without following a link, the entry is examined before it is opened, and the file
    // opened is checked to be the regular file examined. WrongType for a folder, FIFO,
    // socket or device (never opened, so a FIFO cannot block), Escapes for a link on the way
    // or at the entry, Missing or NotFolder when there is nothing to open.
    Status openFile(const std::wstring &relative, InputFile &file) const;

    // Reads the whole regular file at `relative` (as openFile) into `content` when it holds
    // at most `maxSize` bytes; TooLarge otherwise, also when it grows past that while read.
    // `content` is empty unless Done.
    Status readFile(const std::wstring &relative, std::size_t maxSize, std::string &content) const;

    // Makes a new, empty file in this folder that install() puts under `name`. When `name`
    // holds a regular file, the new file takes over its permissions (POSIX mode bits), as an
    // atomic save does; otherwise it gets the default permissions of a new file. Whatever is
    // under `name` is not opened and stays as it is until install().
    Status createFile(const std::wstring &name, OutputFile &file) const;

    // Copies the regular file `from` of this folder into a new file `to` of this folder,
    // which must not exist yet, with the permissions of `from`. `from` is examined and opened
    // without following a link (Escapes for a link, WrongType for anything but a regular
    // file, which is never opened); `to` is created exclusively, a link there not followed
    // (Failed when anything is there). A failed copy leaves no `to` behind.
    Status copyFile(const std::wstring &from, const std::wstring &to) const;

    // Removes the entry `name` of this folder unless it is a folder (WrongType); a link is
    // removed itself. Also a read-only file goes. Missing when nothing is there.
    Status removeFile(const std::wstring &name) const;

private:
    SystemHandle folderHandle;
};

// Opens regular files below one folder for reading, as Folder::openFile, for one thread at a
// time. The folder of the last file opened stays open, so each file of a run of files in one
// folder costs one examination and one open relative to that folder.
class FileReader
{
public:
    // `root` must outlive the reader.
    explicit FileReader(const Folder &root) : root(root) { }

    Status open(const std::wstring &relative, InputFile &file);

private:
    const Folder &root;
    bool folderValid = false;
    std::wstring folderPath; // relative to root; "" for root itself
    Folder folder;
};

} // namespace ClientFolder

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>

// The client directory as the file system sees it, links not followed: what an entry is, a
// read that takes only a regular file, and a walk that tells whether a path below the client
// directory reaches its entry through a link.
//
// Qt, QFile, QSaveFile and QDir::mkpath follow symbolic links and junctions, so a link placed
// in a shared game folder would carry the service's reads and writes to wherever it points.
// The service asks these functions first.
//
// The interface uses no Qt type, and the Windows implementation (file attributes, reparse
// points) uses no Qt at all, so that it can be built with mingw-w64 and tested under Wine on
// its own; the POSIX implementation encodes file names with Qt Core. Paths are absolute; '/'
// separates their components on every platform (Windows also takes '\'). Everything here is
// reentrant; a LinkCheck object belongs to one thread at a time.
namespace ClientFiles {

enum class EntryType {
    Missing, // nothing under that name, or a component above it is missing or no folder
    RegularFile, // a plain file
    Folder, // a real folder, not a link to one
    Link, // a symbolic link, a junction or any other reparse point, dangling or not
    Other, // a FIFO, a device or a socket
    Unknown, // the entry exists or may exist but cannot be examined
};

// What the entry at `path` itself is: its last component is not followed (lstat on POSIX,
// the file attributes on Windows).
EntryType entryType(const std::wstring &path);

// Reads the whole file at `path` into `content` when it is a regular file of at most
// `maxSize` bytes and its last component is no link. False, with `content` empty, for
// anything else: missing, a link, a folder, a FIFO or device, larger than `maxSize`, or a
// failed read. Never blocks on a FIFO and never opens a device.
bool readRegularFile(const std::wstring &path, std::size_t maxSize, std::string &content);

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

// A regular file opened for reading by LinkCheck::openRegularFile.
class RegularFile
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
    friend class LinkCheck;
    SystemHandle handle;
    long long fileSize = -1;
};

// Whether paths below one root folder reach their entries without passing a link: no folder
// between the root and the entry, nor the entry itself, may be a link. The root, and
// whatever lies above it, may be reached through links; containment is judged below it.
//
// Folders found to be real folders are remembered for the object's life, so a check of
// many files in few folders examines each folder once. Make a new object wherever a folder
// may have been replaced since (right before a write).
class LinkCheck
{
public:
    explicit LinkCheck(std::wstring root);

    // `relative`: a clean relative path in '/' form, as the manifest path rules accept it.
    // True when every existing component was examined and none is a link. A missing
    // component ends the walk with true: nothing below it exists to be reached. False when a
    // component is a link or cannot be examined. When true and `target` is set, it receives
    // the entry's own type (Missing also when a folder above it is missing or no folder).
    bool isLinkFree(const std::wstring &relative, EntryType *target = nullptr);

    // Opens the entry at `relative` (as for isLinkFree) into `file` when no component on the
    // way is a link and the entry is a regular file: what isLinkFree with a RegularFile
    // target promises, tested on the file that is then read. False, with `file` closed, for
    // anything else: missing, a link or below one, a folder, a FIFO or device, or a failed
    // open. Never blocks on a FIFO and never opens a device.
    //
    // Entries of one folder in a row are cheap: on POSIX the folder stays open for the next
    // call, and each entry is examined and opened relative to it.
    bool openRegularFile(const std::wstring &relative, RegularFile &file);

private:
    std::wstring root; // with one final separator
    std::unordered_set<std::wstring> realFolders; // relative paths of folders found real
    // The folder of the last entry opened (POSIX only; unused on Windows): its relative path
    // ("" for the root) and its descriptor.
    std::wstring openFolderPath;
    SystemHandle openFolder;
};

} // namespace ClientFiles

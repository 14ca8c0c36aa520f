#pragma once

#include <cstdint>

// Early write-back of a file that is being written: asks the system to start writing the given
// range of an open file to the disk now, in the background, instead of leaving it in the page
// cache until a later flush (the one before the file is installed) has to write all of it at once
// and wait.
//
// Advice only: it never blocks for the disk to finish, changes no data and no file size, and a
// refusal (an unsupported file system, a descriptor that is not a regular file) loses nothing;
// the caller's own flush still makes the data durable. Where the system has no such request
// (Windows: FlushFileBuffers writes and waits for the whole file) it does nothing.
//
// Free of Qt so that each platform's implementation stands on its own.
namespace WriteBack {

// Starts write-back of `length` bytes from `offset` of the file open on `handle`: the system's
// own handle of the file (a file descriptor on POSIX, as ClientFolder::OutputFile::nativeHandle()
// or QFileDevice::handle() gives it; a HANDLE on Windows). True when the system accepted the
// request; false when it refused it or has no such request.
bool startWriteBack(std::intptr_t handle, std::int64_t offset, std::int64_t length);

} // namespace WriteBack

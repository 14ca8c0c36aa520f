#include "writeback.h"

namespace WriteBack {

// Windows has no request to start the write-back of part of a file without waiting for it:
// FlushFileBuffers writes the whole file and blocks until the disk has it, which would stall
// the transfer on the service's thread. The cache manager's lazy writer already writes dirty
// pages out in the background on its own, so nothing is done here.
bool startWriteBack(std::intptr_t handle, std::int64_t offset, std::int64_t length)
{
    (void)handle;
    (void)offset;
    (void)length;
    return false;
}

} // namespace WriteBack

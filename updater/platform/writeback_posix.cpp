#include "writeback.h"

#include <climits>

#include <fcntl.h>

namespace WriteBack {

bool startWriteBack(std::intptr_t handle, std::int64_t offset, std::int64_t length)
{
#if defined(__linux__)
    if (handle < 0 || handle > INT_MAX || offset < 0 || length <= 0)
        return false;
    // SYNC_FILE_RANGE_WRITE alone: start writing the dirty pages of the range and return
    // without waiting for them; no metadata, so no durability by itself.
    return ::sync_file_range(int(handle), offset, length, SYNC_FILE_RANGE_WRITE) == 0;
#else
    (void)handle;
    (void)offset;
    (void)length;
    return false;
#endif
}

} // namespace WriteBack

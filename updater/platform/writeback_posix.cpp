#include "writeback.h"

#include <fcntl.h>

namespace WriteBack {

bool startWriteBack(int descriptor, std::int64_t offset, std::int64_t length)
{
#if defined(__linux__)
    if (descriptor < 0 || offset < 0 || length <= 0)
        return false;
    // SYNC_FILE_RANGE_WRITE alone: start writing the dirty pages of the range and return
    // without waiting for them; no metadata, so no durability by itself.
    return ::sync_file_range(descriptor, offset, length, SYNC_FILE_RANGE_WRITE) == 0;
#else
    (void)descriptor;
    (void)offset;
    (void)length;
    return false;
#endif
}

} // namespace WriteBack

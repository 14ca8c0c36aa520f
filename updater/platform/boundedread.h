#pragma once

#include <cstddef>
#include <string>
#include <utility>

// The read loop of a whole small file (ClientFolder::Folder::readFile). `readSome(buffer,
// size)` reads up to `size` bytes into `buffer` and returns the count, 0 at the end of the
// file, or a negative number on failure (it retries interruptions itself). True with the whole
// content when the end comes within `maxSize` bytes; one byte more than allowed tells a file
// that grew since its size was examined, which `tooLarge` (when given) reports.
template <typename ReadSome>
bool readAtMost(
    std::size_t maxSize, std::string &content, ReadSome readSome, bool *tooLarge = nullptr)
{
    if (tooLarge)
        *tooLarge = false;
    std::string data(maxSize + 1, '\0');
    std::size_t done = 0;
    while (done < data.size()) {
        const long long count = readSome(data.data() + done, data.size() - done);
        if (count < 0)
            return false;
        if (count == 0)
            break;
        done += std::size_t(count);
    }
    if (done > maxSize) {
        if (tooLarge)
            *tooLarge = true;
        return false;
    }
    data.resize(done);
    content = std::move(data);
    return true;
}

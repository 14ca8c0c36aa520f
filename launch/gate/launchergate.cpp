#include "launchergate.h"

namespace LauncherGate {

namespace {
void putLittleEndian(std::uint8_t *out, std::uint64_t value, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        out[i] = std::uint8_t(value >> (8 * i));
}
} // namespace

HandoffBytes encodeHandoff(const LaunchHandoff &record)
{
    HandoffBytes bytes {};
    putLittleEndian(bytes.data() + 0, record.magic, 4);
    putLittleEndian(bytes.data() + 4, record.clientProcessId, 4);
    putLittleEndian(bytes.data() + 8, record.launcherProcess, 8);
    putLittleEndian(bytes.data() + 16, record.authorizedEvent, 8);
    return bytes;
}

std::wstring clientCommandLine(const std::wstring &executable, std::uint64_t pipeHandle)
{
    std::wstring line;
    line.reserve(executable.size() + 40);
    line += L'"';
    line += executable;
    line += L"\" --launcher-handle=";
    line += std::to_wstring(pipeHandle);
    return line;
}

} // namespace LauncherGate

#pragma once

#include <string>

// The path forms that ClientFolder takes, shared by its implementations: a name is one
// component; a relative path is names joined by '/'. Neither may be empty, "." or "..", and a
// name holds no separator ('/' everywhere, '\' too, since on Windows it is one).
namespace ClientFolder {

inline bool isName(const std::wstring &name)
{
    return !name.empty() && name != L"." && name != L".."
        && name.find_first_of(L"/\\") == std::wstring::npos
        && name.find(L'\0') == std::wstring::npos;
}

inline bool isRelativePath(const std::wstring &relative)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = relative.find(L'/', start);
        if (!isName(relative.substr(start, end == std::wstring::npos ? end : end - start)))
            return false;
        if (end == std::wstring::npos)
            return true;
        start = end + 1;
    }
}

// Splits `relative` at its last '/': the folder part ("" when there is none) and the name.
inline void splitLast(const std::wstring &relative, std::wstring &folder, std::wstring &name)
{
    const std::size_t slash = relative.rfind(L'/');
    if (slash == std::wstring::npos) {
        folder.clear();
        name = relative;
    } else {
        folder = relative.substr(0, slash);
        name = relative.substr(slash + 1);
    }
}

} // namespace ClientFolder

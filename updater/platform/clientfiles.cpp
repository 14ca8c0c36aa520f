#include "clientfiles.h"

#include <utility>

namespace ClientFiles {

LinkCheck::LinkCheck(std::wstring rootFolder) : root(std::move(rootFolder))
{
    // A root such as "/" or "C:/" already ends with its separator. (On Windows a '\' before
    // the added '/' is harmless: the system folds runs of separators.)
    if (root.empty() || root.back() != L'/')
        root += L'/';
}

bool LinkCheck::isLinkFree(const std::wstring &relative, EntryType *target)
{
    const std::size_t lastSlash = relative.rfind(L'/');
    // Most files share their folder with the file before: one lookup answers for the folder
    // and, since a folder is remembered only after its parents, for every folder above it.
    if (lastSlash != std::wstring::npos && realFolders.count(relative.substr(0, lastSlash)) == 0) {
        for (std::size_t end = relative.find(L'/'); end != std::wstring::npos && end <= lastSlash;
             end = relative.find(L'/', end + 1)) {
            std::wstring folder = relative.substr(0, end);
            if (realFolders.count(folder) != 0)
                continue;
            switch (entryType(root + folder)) {
            case EntryType::Folder:
                realFolders.insert(std::move(folder));
                break;
            case EntryType::Link:
            case EntryType::Unknown:
                return false;
            case EntryType::Missing:
            case EntryType::RegularFile:
            case EntryType::Other:
                // Nothing exists below a missing entry or one that is no folder.
                if (target)
                    *target = EntryType::Missing;
                return true;
            }
        }
    }

    const EntryType type = entryType(root + relative);
    if (target)
        *target = type;
    return type != EntryType::Link && type != EntryType::Unknown;
}

} // namespace ClientFiles

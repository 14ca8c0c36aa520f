// The parts of ClientFolder that each platform builds from its own primitives: the reader that
// keeps its last folder open, the bounded read of a small file, and moving an output file.

#include "clientfolder.h"

#include "boundedread.h"
#include "clientfolderpaths.h"

namespace ClientFolder {

OutputFile &OutputFile::operator=(OutputFile &&other) noexcept
{
    if (this != &other) {
        discard();
        folder = std::move(other.folder);
        file = std::move(other.file);
        name = std::move(other.name);
        temporaryName = std::move(other.temporaryName);
    }
    return *this;
}

Status Folder::readFile(
    const std::wstring &relative, std::size_t maxSize, std::string &content) const
{
    content.clear();
    InputFile file;
    const Status opened = openFile(relative, file);
    if (opened != Status::Done)
        return opened;
    if (file.size() < 0 || static_cast<unsigned long long>(file.size()) > maxSize)
        return Status::TooLarge;
    bool tooLarge = false;
    const bool read = readAtMost(
        maxSize, content,
        [&file](char *buffer, std::size_t size) { return file.read(buffer, size); }, &tooLarge);
    if (read)
        return Status::Done;
    return tooLarge ? Status::TooLarge : Status::Failed;
}

Status FileReader::open(const std::wstring &relative, InputFile &file)
{
    file.close();
    std::wstring folderPart;
    std::wstring name;
    splitLast(relative, folderPart, name);
    if (folderPart.empty())
        return root.openFile(name, file);

    if (!folderValid || folderPath != folderPart) {
        folderValid = false;
        const Status opened = root.openFolder(folderPart, folder);
        if (opened != Status::Done)
            return opened;
        folderPath = std::move(folderPart);
        folderValid = true;
    }
    return folder.openFile(name, file);
}

} // namespace ClientFolder

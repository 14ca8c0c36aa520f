#pragma once

// Small file helpers of the tests: whole files written and read in one call, the listing of a
// folder tree and its copy, reproducible file contents, and the update state file as the
// service writes it.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>

// The update state file in the client directory.
inline constexpr char stateFileName[] = ".zarvenor-launcher-state.json";

// The state file's content for `version`, byte for byte as the service writes it.
inline QByteArray stateRecord(const QString &version)
{
    return R"({"clientVersion":")" + version.toUtf8() + R"(","schemaVersion":1})";
}

// Writes `content` to `path`, creating the missing folders above it first. True only when
// every byte was written.
inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly)
        && file.write(content) == content.size();
}

// The whole content of the file at `path`, or a null array when it cannot be opened;
// `opened`, when given, tells which.
inline QByteArray readFile(const QString &path, bool *opened = nullptr)
{
    QFile file(path);
    const bool open = file.open(QIODevice::ReadOnly);
    if (opened)
        *opened = open;
    return open ? file.readAll() : QByteArray();
}

// Every entry below `root` (hidden ones too), relative to it, sorted.
inline QStringList treeOf(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(QDir(root).relativeFilePath(it.next()));
    entries.sort();
    return entries;
}

// Every entry below `root` with its content (empty for a folder), for comparing a tree before
// and after.
inline QMap<QString, QByteArray> contentsOf(const QString &root)
{
    QMap<QString, QByteArray> contents;
    for (const QString &entry : treeOf(root))
        contents.insert(entry, readFile(root + u'/' + entry));
    return contents;
}

// Copies every file below `from` into `to`, keeping the folder layout; false on the first
// file that cannot be copied.
inline bool copyTree(const QString &from, const QString &to)
{
    const QDir source(from);
    QDirIterator it(source.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = QDir(to).filePath(source.relativeFilePath(file));
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(file, target))
            return false;
    }
    return true;
}

// `size` bytes of a pattern of period 256 that depends on `seed`; two seeds from 0 to 255
// differ at every offset.
inline QByteArray patterned(qsizetype size, int seed = 0)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char((i * 131 + seed * 17 + 7) & 0xff);
    return data;
}

#pragma once

#include "manifestformat.h"

#include <QList>
#include <QString>
#include <QStringList>

// Lists every regular file below `clientDirectory` (an existing folder) and applies to each
// the rules under which the launcher accepts and can install it. On success `files` holds one
// record per file with its path relative to the folder ('/' separated, as the manifest writes
// it) and its size as found, the digest still empty, sorted by path in byte order of its UTF-8
// form. On refusal returns false with `error` naming the
// offending path and the reason; `files` is then unspecified.
//
// It applies the launcher's own manifest rules (protocol/manifestrules.h), which also refuse
// the launcher's state and backup files and the names Windows reads as other names, and
// besides them what the launcher would accept but could not install or keep working with:
// folders and files this user cannot read (their files would be missing from the manifest),
// symbolic links and special files, characters Windows cannot create, two paths that Windows
// sees as one, and the source-tree markers that make the launcher refuse every later update.
// `warnings` receives notes that do not prevent publishing.
bool scanClientFolder(const QString &clientDirectory, QList<Protocol::ManifestFile> &files,
    QString &error, QStringList &warnings);

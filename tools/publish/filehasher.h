#pragma once

#include "manifestformat.h"

#include <QList>
#include <QString>

// Hashes every file of `files`, found below `clientDirectory`, with SHA-256 on the threads of Qt's
// global pool, several files at once, and writes one progress line to stderr about once a second.
// Runs an event loop on the calling thread until all are done.
//
// On success each record's digest holds its file's as 64 lower-case hexadecimal characters. Fails,
// naming the file, when a file cannot be read or its size is no longer the one the scan found (the
// folder changed while it was being published).
bool hashClientFiles(
    const QString &clientDirectory, QList<Protocol::ManifestFile> &files, QString &error);

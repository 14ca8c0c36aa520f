#pragma once

#include "clientscan.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Hashes every file of `files` with SHA-256 on the threads of Qt's global pool, several files
// at once, and writes one progress line to stderr about once a second. Runs an event loop on
// the calling thread until all are done.
//
// On success `digests` holds, in the order of `files`, each file's digest as 64 lower-case
// hexadecimal characters. Fails, naming the file, when a file cannot be read or its size is
// no longer the one the scan found (the folder changed while it was being published).
bool hashClientFiles(const QList<ClientFile> &files, QList<QByteArray> &digests, QString &error);

#pragma once

#include <QString>

// Full path of the client executable "cliente.exe": in the launcher directory, or in its
// parent when the launcher lives in a folder named "launcher" (any letter case). Keeps Qt's
// '/' separators. Empty when there is none.
QString clientExecutablePath();

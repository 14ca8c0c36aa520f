#pragma once

#include <QString>

#include <array>
#include <string>

// The names of the client folder, each written once: what the launcher keeps there, which
// folders make an installation, which names mark a source tree that it never updates, and the
// form of a client version. The update service, the launcher, the publisher and the tests name
// them from here; deploy/switch-release.sh and deploy/prune-releases.sh hold the version pattern
// in shell form, and a test compares those copies with this one.
namespace Protocol::ClientLayout {

using namespace Qt::StringLiterals;

// The update state file at the top of the client folder.
inline constexpr QLatin1String stateFileName = ".zarvenor-launcher-state.json"_L1;
// Added to a file's name while its replacement is installed.
inline constexpr QLatin1String backupSuffix = ".launcher-backup"_L1;

// The launcher's own files, which no manifest may name: its Windows executable (refused on every
// platform), its executable on Linux, and the folders of its Qt plug-ins and translations, each
// with the '/' that a path below it starts with.
inline constexpr QLatin1String launcherExecutable = "ZarvenorLauncher.exe"_L1;
inline constexpr QLatin1String linuxLauncherExecutable = "ZarvenorLauncher"_L1;
inline constexpr QLatin1String launcherPluginFolder = "plugins/"_L1;
inline constexpr QLatin1String launcherTranslationFolder = "translations/"_L1;

// An installation holds the client executable as a file and these folders.
inline constexpr QLatin1String clientExecutable = "cliente.exe"_L1;
inline constexpr std::array<QLatin1String, 3> installationFolders
    = {"data"_L1, "modules"_L1, "mods"_L1};

// A folder of this name, or a folder holding one of the markers, is a source tree.
inline constexpr QLatin1String sourceTreeFolder = "criacao-laucher"_L1;
inline constexpr std::array<QLatin1String, 3> sourceTreeMarkers
    = {".git"_L1, "CMakeLists.txt"_L1, "ZarvenorLauncherAssets"_L1};

// A client version: two to four dot-separated numbers and an optional "-" or "+" suffix.
inline constexpr QLatin1String versionPattern
    = "^[0-9]+(?:\\.[0-9]+){1,3}(?:[-+][A-Za-z0-9.-]+)?$"_L1;

// A name of this block in the form the client folder's functions take (the names are ASCII).
inline std::wstring wide(QLatin1String name)
{
    return std::wstring(name.begin(), name.end());
}

} // namespace Protocol::ClientLayout

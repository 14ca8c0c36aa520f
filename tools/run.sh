#!/usr/bin/env bash
# Installs what is missing, builds, and starts the launcher window.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup-debian.sh"
export BUILD_DIR="${BUILD_DIR:-$root/build}"
"$root/tools/build.sh"
exec "$BUILD_DIR/bin/ZarvenorLauncher"

#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tests and the demo need.
# Idempotent; safe as root with no standard input. Uses sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # Qt's own texts in Brazilian Portuguese (qtbase_pt_BR.qm), compiled into the launcher.
  qt6-translations-l10n
  libssl-dev openssl zlib1g-dev
  clang-14 libclang-rt-14-dev clang-format-14
  g++-mingw-w64-x86-64-posix wine64
  dpkg-dev
  xvfb xauth xdotool x11-apps
  fonts-dejavu-core
  e2fsprogs util-linux procps
  # The release hosting tests and the load run: Debian's own web server and PHP; jq, which
  # deploy/switch-release.sh reads manifests with; shellcheck for the shell scripts
  # (tools/check-format.sh, and the deploy/ stage of tools/test.sh).
  nginx php8.2-fpm jq shellcheck
  # bench/compare.sh: its references and the manifest benchmark.
  curl time libbenchmark-dev
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q </dev/null
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null

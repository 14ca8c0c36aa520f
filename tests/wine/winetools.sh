# shellcheck shell=bash
# Shared by the Wine runners (sourced): finds wine64 and wineserver, also where Debian keeps
# them outside PATH. Sets `wine` and `wineserver`; calls the runner's fail() when one is missing.
find_wine() {
  wine="$(command -v wine64 || true)"
  if [ -z "$wine" ] && [ -x /usr/lib/wine/wine64 ]; then wine=/usr/lib/wine/wine64; fi
  wineserver="$(command -v wineserver || true)"
  if [ -z "$wineserver" ] && [ -x /usr/lib/wine/wineserver ]; then wineserver=/usr/lib/wine/wineserver; fi
  if [ -z "$wine" ] || [ -z "$wineserver" ]; then
    fail "wine64 not found (tools/setup-debian.sh installs the package wine64)"
  fi
}

# Makes the prefix of WINEPREFIX (already set) report Windows 10 — a new one reports Windows 7,
# and Qt 6 programs expect 10 — then keeps one wineserver for it until cleanup, so that the
# test programs do not each start (and race to start) their own. Appends Wine's output to
# `log`; false when a step did not finish within its time limit.
#
# Wine links the user's Desktop, Documents and the other shell folders to the home folder of
# the machine's user, where a program run in the prefix (an installer's desktop shortcut)
# would then write: each becomes a folder of the prefix's own.
make_prefix() { # <log>
  { timeout 300 "$wine" wineboot --init &&
    timeout 60 "$wine" winecfg /v win10 &&
    timeout 60 "$wineserver" -w; } >>"$1" 2>&1 || return 1
  local folder
  for folder in "$WINEPREFIX"/drive_c/users/*/{Desktop,Documents,Downloads,Music,Pictures,Videos,Templates}; do
    if [ -L "$folder" ]; then
      rm "$folder" && mkdir "$folder" || return 1
    fi
  done
  "$wineserver" -p </dev/null >/dev/null 2>&1
}

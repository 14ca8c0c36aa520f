# Shared by the Wine runners (sourced): finds wine64 and wineserver, also where Debian keeps
# them outside PATH. Sets `wine` and `wineserver`; calls the runner's fail() when one is missing.
find_wine() {
  wine="$(command -v wine64 || true)"
  [ -n "$wine" ] || { [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64; }
  wineserver="$(command -v wineserver || true)"
  [ -n "$wineserver" ] || { [ -x /usr/lib/wine/wineserver ] && wineserver=/usr/lib/wine/wineserver; }
  [ -n "$wine" ] && [ -n "$wineserver" ] \
    || fail "wine64 not found (tools/setup-debian.sh installs the package wine64)"
}

#!/usr/bin/env bash
# Builds the Windows Qt that the cross-built launcher links against: qtbase from Debian's own
# source package (the same version as the host Qt, which provides moc, rcc and uic), for
# x86_64-w64-mingw32, with only the modules and plug-ins the launcher and its tests use.
#
# The result lives outside the source tree, keyed by the Qt version and a hash of the
# configure options, so every checkout shares it and a second run returns at once:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/zarvenor/qt-<version>-mingw64-<hash>/
# The folder counts as installed only once it holds ".complete", written after a successful
# install. Progress goes to standard error; the last line on standard output is the prefix.
#
# Settings (environment): QT_JOBS (default nproc), ZARVENOR_CACHE (default above).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
qt_version=6.4.2
source_package=qt6-base
source_version="${qt_version}+dfsg-10"
host_prefix=/usr
host_cmake_dir=/usr/lib/x86_64-linux-gnu/cmake
jobs="${QT_JOBS:-$(nproc)}"
cache="${ZARVENOR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zarvenor}"

say() { echo "windows-qt: $*" >&2; }

# Everything here changes the installed result; the hash below covers all of it.
configure_options=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_HOST_PATH="$host_prefix"
  -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir"
  -DQT_QMAKE_TARGET_MKSPEC=win32-g++
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_network=ON
  -DFEATURE_concurrent=ON -DFEATURE_testlib=ON
  # TLS through the system's Schannel; no OpenSSL build exists for Windows here.
  -DFEATURE_schannel=ON -DFEATURE_openssl=OFF -DINPUT_openssl=no
  # Qt's bundled third-party code, never the build machine's mingw libraries.
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
  -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_icu=OFF -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_vulkan=OFF
  # FEATURE_opengl=OFF alone keeps the dynamic OpenGL loader; INPUT_opengl=no removes it.
  -DINPUT_opengl=no -DFEATURE_opengl=OFF
  # Without Direct2D, qwindows.dll links only when DirectWrite 3 is off as well.
  -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF
  # Debian's source drops the Wintab headers the tablet support is built from.
  -DFEATURE_tabletevent=OFF
  # Nothing below is used by the launcher or its tests; leaving it out shortens the first
  # build. Fonts come from the windows platform's GDI font database (FreeType is only its
  # optional alternative, and the offscreen platform, which needs it, is Linux-only here);
  # the artwork is PNG; the window is made of labels, buttons and a progress bar.
  -DFEATURE_freetype=OFF
  -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF
  -DFEATURE_pdf=OFF -DFEATURE_textodfwriter=OFF
  -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF
  -DFEATURE_undocommand=OFF -DFEATURE_tuiotouch=OFF
  -DFEATURE_style_fusion=OFF -DFEATURE_graphicsview=OFF -DFEATURE_scroller=OFF
  -DFEATURE_filedialog=OFF -DFEATURE_colordialog=OFF -DFEATURE_fontdialog=OFF
  -DFEATURE_errormessage=OFF -DFEATURE_wizard=OFF -DFEATURE_mdiarea=OFF
  -DFEATURE_calendarwidget=OFF -DFEATURE_dial=OFF -DFEATURE_lcdnumber=OFF
  -DFEATURE_splashscreen=OFF -DFEATURE_toolbox=OFF -DFEATURE_keysequenceedit=OFF
)

# Two changes of how qtbase builds, not of what it builds (see the file): a precompiled header
# for the windows platform plug-in, and HarfBuzz without its unused font subsetter. The key
# hashes its text, not its path, so that every checkout shares the result.
tweaks="$root/tools/windows-qt-tweaks.cmake"

toolchain="$root/cmake/mingw-w64-x86_64.cmake"
key="$( (printf '%s\n' "$source_version" "${configure_options[@]}"; cat "$toolchain" "$tweaks") |
  sha256sum | cut -c1-10)"
prefix="$cache/qt-${qt_version}-mingw64-$key"

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

# One build per configuration at a time: a second run (another checkout) waits for the first
# and then takes its result.
mkdir -p "$cache"
exec 9>"$cache/.qt-${qt_version}-mingw64-$key.lock"
if ! flock -n 9; then
  say "another run is building this Qt; waiting for it"
  flock 9
fi
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

for tool in x86_64-w64-mingw32-g++-posix cmake ninja dpkg-source "$host_prefix/lib/qt6/libexec/moc"; do
  command -v "$tool" >/dev/null || {
    say "missing $tool (run tools/setup-debian.sh)"
    exit 1
  }
done

# --- Source: Debian's qt6-base source package, fetched once into the cache. ---
srcroot="$cache/src"
srcdir="$srcroot/${source_package}-${qt_version}+dfsg"
if [ ! -f "$srcroot/.${source_package}-${source_version}.unpacked" ]; then
  mkdir -p "$srcroot"
  # A private apt configuration whose source entries mirror the machine's binary entries, so
  # the system's own apt settings stay untouched and no archive address is named here.
  aptdir="$cache/apt"
  rm -rf "$aptdir"
  mkdir -p "$aptdir/sources.list.d" "$aptdir/lists/partial" "$aptdir/cache/archives/partial"
  : >"$aptdir/sources.list"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         $0 ~ /(^|\n)Enabled:[ \t]*no/ { next }
         $0 ~ /(^|\n)Types:[^\n]*deb/ {
           gsub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
      "$f" >"$aptdir/sources.list.d/$(basename "$f")"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb\([[:space:]]\)/deb-src\1/p' "$f" >>"$aptdir/sources.list"
  done
  apt_options=(
    -o "Dir::Etc::SourceList=$aptdir/sources.list"
    -o "Dir::Etc::SourceParts=$aptdir/sources.list.d"
    -o "Dir::State::Lists=$aptdir/lists"
    -o "Dir::Cache=$aptdir/cache"
    -o "Debug::NoLocking=1"
  )
  say "fetching the source index"
  # An entry without sources (a third-party archive) fails alone; the check below decides.
  apt-get "${apt_options[@]}" -q update </dev/null >&2 || true
  if ! apt-cache "${apt_options[@]}" showsrc "$source_package" 2>/dev/null | grep -q "^Version: $source_version\$"; then
    say "source package $source_package $source_version not found in the machine's apt sources"
    exit 1
  fi
  say "fetching $source_package $source_version"
  rm -rf "$srcdir"
  (cd "$srcroot" && apt-get "${apt_options[@]}" -q source --only-source \
    "$source_package=$source_version" </dev/null >&2)
  rm -f "$srcroot"/*.orig.tar.* "$srcroot"/*.debian.tar.* "$srcroot"/*.dsc
  rm -rf "$aptdir"
  touch "$srcroot/.${source_package}-${source_version}.unpacked"
fi

# --- Configure, build, install. ---
builddir="$cache/build-qt-${qt_version}-mingw64-$key"
log="$builddir/build.log"
rm -rf "$prefix"
mkdir -p "$builddir"
fail() {
  say "$1 failed; last lines of $log:"
  tail -n 60 "$log" >&2
  exit 1
}

say "configuring Qt $qt_version for x86_64-w64-mingw32 (log: $log)"
start=$(date +%s)
cmake -S "$srcdir" -B "$builddir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_PROJECT_INCLUDE="$tweaks" \
  "${configure_options[@]}" >"$log" 2>&1 || fail "configure"

say "building with $jobs jobs (the first build takes a while: minutes with many cores, about 40 minutes on 2)"
# Ninja's "[done/total]" lines, thinned to one per few per cent so the log stays readable.
build_qt() { # jobs
  set +e
  cmake --build "$builddir" --parallel "$1" 2>&1 | tee -a "$log" |
    awk -v start="$start" 'match($0, /^\[([0-9]+)\/([0-9]+)\]/) {
        split(substr($0, 2, RLENGTH - 2), n, "/")
        pct = int(100 * n[1] / n[2])
        if (pct >= shown + 5 || n[1] == n[2]) {
          shown = pct
          printf "windows-qt: %3d%% (%d/%d) %ds\n", pct, n[1], n[2], systime() - start > "/dev/stderr"
          fflush("/dev/stderr")
        }
      }'
  local status=${PIPESTATUS[0]}
  set -e
  return "$status"
}
# A compiler killed for want of memory (a machine shared with other builds) is retried with
# half the jobs; the work already done is kept.
while ! build_qt "$jobs"; do
  if [ "$jobs" -gt 1 ] && tail -n 400 "$log" | grep -q "Killed signal terminated program"; then
    jobs=$(((jobs + 1) / 2))
    say "a compiler ran out of memory; going on with $jobs jobs"
  else
    fail "build"
  fi
done

say "installing into $prefix"
cmake --install "$builddir" --strip >>"$log" 2>&1 || fail "install"
touch "$prefix/.complete"
say "done in $(($(date +%s) - start)) s; removing the build folder"
rm -rf "$builddir"
echo "$prefix"

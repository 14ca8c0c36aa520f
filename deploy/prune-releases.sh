#!/usr/bin/env bash
# Removes old releases from an update server laid out by switch-release.sh:
#
#   prune-releases.sh [--root DIR] --keep N
#
# keeps the N most recently copied-in releases, and always "current" and "previous" (the one
# before it: launchers that read its manifest just before the switch still download from its
# folder), and removes every other releases/VERSION/ with its www/update/cliente/VERSION/.
# Files that a kept release shares with a removed one (hard links, see switch-release.sh) stay
# as they are: only the removed release's names for them go. Also removes what an interrupted
# switch left under temporary names. Takes the lock of switch-release.sh, so it never runs
# beside a switch. The root defaults to /srv/zarvenor.
set -euo pipefail
export LC_ALL=C

say() { printf 'prune-releases: %s\n' "$*" >&2; }
usage() {
  sed -n '4p' "$0" | sed 's/^# *//' >&2
  exit 2
}

root=/srv/zarvenor
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --help | -h)
      sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    --root)
      [ $# -ge 2 ] || usage
      root="$2"
      shift 2
      ;;
    --keep)
      [ $# -ge 2 ] || usage
      keep="$2"
      shift 2
      ;;
    *) usage ;;
  esac
done
[[ $keep =~ ^[0-9]+$ ]] || usage
root="$(realpath -m -- "$root")"
[ -d "$root/releases" ] || {
  say "no releases below $root"
  exit 1
}

exec 9>>"$root/.switch-release.lock"
if ! flock -n 9; then
  say "waiting for switch-release.sh on $root to finish"
  flock 9
fi

pattern='^[0-9]+(\.[0-9]+){1,3}([-+][A-Za-z0-9.-]+)?$'
current="$(readlink -- "$root/current" 2>/dev/null || true)"
previous="$(readlink -- "$root/previous" 2>/dev/null || true)"
declare -A kept=()
[[ $current != releases/* ]] || kept["${current#releases/}"]=current
[[ $previous != releases/* ]] || kept["${previous#releases/}"]=previous

# Releases newest first, by the time their folder was renamed into place.
newest=0
while IFS= read -r -d '' entry; do
  version="${entry#* }"
  [[ $version =~ $pattern ]] || continue
  if [ -z "${kept[$version]:-}" ] && [ "$newest" -lt "$keep" ]; then
    kept["$version"]=recent
  fi
  newest=$((newest + 1))
done < <(find "$root/releases" -mindepth 1 -maxdepth 1 -type d -printf '%T@ %f\0' | sort -z -rn)

removed=0
for folder in "$root/releases" "$root/www/update/cliente"; do
  [ -d "$folder" ] || continue
  while IFS= read -r -d '' path; do
    name="${path##*/}"
    if [[ $name == .incoming.* ]]; then
      rm -rf -- "$path"
      continue
    fi
    [[ $name =~ $pattern ]] || continue
    [ -z "${kept[$name]:-}" ] || continue
    rm -rf -- "$root/releases/$name" "$root/www/update/cliente/$name"
    say "removed release $name"
    removed=$((removed + 1))
  done < <(find "$folder" -mindepth 1 -maxdepth 1 -type d -print0)
done
while IFS= read -r version; do
  [ -z "$version" ] || say "kept release $version (${kept[$version]})"
done < <(printf '%s\n' "${!kept[@]}" | sort)
say "removed $removed releases"

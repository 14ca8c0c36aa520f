#!/usr/bin/env bash
# Puts a release on the update server and makes it the current one, in a way that no running
# launcher can see half done.
#
#   switch-release.sh [--root DIR] VERSION [PUBLISH_DIR CLIENT_DIR]
#
# With PUBLISH_DIR (the --out folder of zarvenor-publish: version.json, manifest.json) and
# CLIENT_DIR (the client folder that was published), the release is first copied in:
#   <root>/www/update/cliente/VERSION/   the client files, served by nginx
#   <root>/releases/VERSION/             the two signed answers, served by updater.php
# Each folder is filled under a temporary name and renamed into place when complete. A version
# that is already there is never overwritten: its files are cached for a year.
# Then "current" is switched to releases/VERSION with one rename(2) of a new symbolic link over
# the old one: every API answer comes from the old release or from the new one.
# Without PUBLISH_DIR and CLIENT_DIR it switches to a release copied in earlier (a roll-back).
#
# The root defaults to /srv/zarvenor. Nothing is signed here: the publisher signs on the
# publishing machine, and its private key stays there.
set -euo pipefail

root=/srv/zarvenor
if [ "${1:-}" = "--root" ]; then
  root="${2:?--root needs a folder}"
  shift 2
fi
if [ $# -ne 1 ] && [ $# -ne 3 ]; then
  sed -n '5,6p' "$0" >&2
  exit 2
fi
version="$1"
say() { echo "switch-release: $*" >&2; }
fail() { say "$*"; exit 1; }

# The launcher's version pattern; it also keeps the name a single, harmless path segment.
if ! printf '%s\n' "$version" | grep -Eqx '[0-9]+(\.[0-9]+){1,3}([-+][A-Za-z0-9.-]+)?'; then
  fail "\"$version\" is not a client version"
fi

release="$root/releases/$version"
files="$root/www/update/cliente/$version"

# The payload of a signed answer, decoded ("signedPayload" is standard base64).
payload() {
  local envelope
  envelope="$(cat -- "$1")"
  [[ $envelope =~ \"signedPayload\":\"([A-Za-z0-9+/=]*)\" ]] || return 0
  printf '%s' "${BASH_REMATCH[1]}" | base64 -d 2>/dev/null || true
}

# A folder being filled; removed when the script stops before renaming it into place.
staging=""
trap '[ -z "$staging" ] || rm -rf -- "$staging"' EXIT

# Copies the contents of folder $1 to the new folder $2 through a temporary sibling that is
# renamed to $2 when the copy is whole.
install_folder() {
  mkdir -p "$(dirname "$2")"
  staging="$(mktemp -d "$(dirname "$2")/.incoming.XXXXXX")"
  cp -R --no-dereference --preserve=mode,timestamps -- "$1/." "$staging/"
  chmod 755 "$staging"
  mv -T -- "$staging" "$2"
  staging=""
}

# The two answers in folder $1 must be those of this version, with its files where the
# manifest says.
check_answers() {
  local announced manifest
  for name in version.json manifest.json; do
    [ -f "$1/$name" ] || fail "$1/$name is missing: give the --out folder of zarvenor-publish"
  done
  announced="$(payload "$1/version.json")"
  [[ $announced == *"\"clientVersion\":\"$version\""* ]] \
    || fail "$1/version.json does not announce $version"
  manifest="$(payload "$1/manifest.json")"
  [[ $manifest == *"\"clientVersion\":\"$version\""* ]] \
    || fail "$1/manifest.json is not the manifest of $version"
  [[ $manifest =~ \"baseUrl\":\"https://[^\"/]+(/[^\"]*)\" ]] \
    && [ "${BASH_REMATCH[1]}" = "/update/cliente/$version/" ] \
    || fail "the manifest's baseUrl in $1 is not https://<site>/update/cliente/$version/"
}

if [ $# -eq 3 ]; then
  publish="$2"
  client="$3"
  check_answers "$publish"
  [ -d "$client" ] || fail "$client is not a folder"
  if [ -e "$release" ] || [ -e "$files" ]; then
    fail "release $version is already on this server; publish a new version, or switch back to it without PUBLISH_DIR and CLIENT_DIR"
  fi
  install_folder "$client" "$files"
  install_folder "$publish" "$release"
  say "copied release $version: $release and $files"
else
  [ -d "$release" ] || fail "release $version is not on this server ($release)"
fi
check_answers "$release"
[ -d "$files" ] || fail "the client files of $version are missing ($files)"

previous="$(readlink "$root/current" 2>/dev/null || true)"
link="$root/.current.$$"
ln -s -- "releases/$version" "$link"
# rename(2): "current" names the old release or the new one, at every instant.
mv -T -- "$link" "$root/current"
say "current -> releases/$version${previous:+ (was $previous)}"

#!/usr/bin/env bash
# Puts a release on the update server and makes it the current one. Nothing goes live that the
# launchers would refuse: the release is verified first as they verify it (zarvenor-verify,
# against the site host and public key they are built with), and its files must be readable by
# the web server's user. The switch itself is one rename(2) of the "current" link, so no
# running launcher sees it half done. Run with --help for the forms.
#
# Layout below the root (default /srv/zarvenor; see deploy/README.md):
#   switch-release.conf                  written once by --setup: site host, public key, ...
#   releases/VERSION/                    the two signed answers, served by updater.php
#   www/update/cliente/VERSION/          the client files, served by nginx
#   current -> releases/VERSION          the release the API answers with
#   previous -> releases/VERSION         the one before it (kept by prune-releases.sh)
# A new release is filled under temporary names and renamed into place once verified; each of
# its files that the current release holds unchanged (same path and SHA-256) becomes a hard
# link to that file instead of a copy, so a release costs the disk only what changed. A
# version that is already on the server is never overwritten: its URLs may be cached for a
# year. Nothing is signed here: the private key stays on the publishing machine.
set -euo pipefail
export LC_ALL=C

program="$0"
say() { printf 'switch-release: %s\n' "$*" >&2; }
fail() {
  say "$*"
  exit 1
}
refuse() {
  say "refused: $*"
  say "nothing was switched"
  exit 1
}
usage_error() {
  say "$* (see --help)"
  exit 2
}

usage() {
  cat <<'EOF'
usage:
  switch-release.sh [--root DIR] --setup --site-host HOST[:PORT] --public-key PEM
                    [--ca PEM] [--web-user USER] [--verify-tool EXE] [--live-sample N]
      Once, at set-up: writes DIR/switch-release.conf, what every switch checks against
      (the site host and public key the launchers are built with, the extra CA the site's
      certificate needs if any, the web server's user, default www-data).
  switch-release.sh [--root DIR] [--check] [--no-live-check] VERSION PUBLISH_DIR CLIENT_DIR
      Copies the release in (PUBLISH_DIR: the --out folder of zarvenor-publish; CLIENT_DIR:
      the client folder that was published), verifies the copy as the launchers will and
      makes it the current one.
  switch-release.sh [--root DIR] [--check] [--no-live-check] VERSION
      Makes a release that is already on this server the current one (a roll-back),
      verified again the same way.
  switch-release.sh [--root DIR] --stage VERSION PUBLISH_DIR CLIENT_DIR
  switch-release.sh [--root DIR] [--no-live-check] --activate VERSION
      The switch in two steps for several servers: --stage copies and verifies the release
      and switches nothing; once every node has staged it, --activate switches each.
options:
  --check          do every check of the switch; switch and keep nothing
  --no-live-check  after the switch, do not ask the live site as a launcher would
  --root DIR       the layout's root, default /srv/zarvenor
exit status: 0 done; 1 refused, nothing switched; 2 usage; 3 switched, but the live site
fails the launchers' check (the roll-back command is printed).
EOF
}

root=/srv/zarvenor
mode=switch
live=1
declare -A settings=()
positional=()
set_mode() {
  [ "$mode" = switch ] || usage_error "--$mode and --$1 do not go together"
  mode="$1"
}
while [ $# -gt 0 ]; do
  case "$1" in
    --help | -h)
      usage
      exit 0
      ;;
    --root)
      [ $# -ge 2 ] || usage_error "--root needs a folder"
      root="$2"
      shift 2
      ;;
    --check | --stage | --activate | --setup)
      set_mode "${1#--}"
      shift
      ;;
    --no-live-check)
      live=0
      shift
      ;;
    --site-host | --public-key | --ca | --web-user | --verify-tool | --live-sample)
      [ $# -ge 2 ] || usage_error "$1 needs a value"
      settings["${1#--}"]="$2"
      shift 2
      ;;
    --)
      shift
      positional+=("$@")
      break
      ;;
    -*) usage_error "unknown option \"$1\"" ;;
    *)
      positional+=("$1")
      shift
      ;;
  esac
done
if [ "$mode" != setup ] && [ ${#settings[@]} -gt 0 ]; then
  usage_error "--site-host, --public-key, --ca, --web-user, --verify-tool and --live-sample belong to --setup"
fi

# Absolute from here on: the copies below work from inside other folders.
root="$(realpath -m -- "$root")"
conf="$root/switch-release.conf"

# --setup: the settings every later switch reads. Written whole under a temporary name and
# renamed, so a switch never reads half a file.
if [ "$mode" = setup ]; then
  [ ${#positional[@]} -eq 0 ] || usage_error "--setup takes no version"
  [ -n "${settings[site-host]:-}" ] || usage_error "--setup needs --site-host"
  [ -n "${settings[public-key]:-}" ] || usage_error "--setup needs --public-key"
  key="$(realpath -- "${settings[public-key]}")" || fail "no public key at ${settings[public-key]}"
  grep -q -- '-----BEGIN PUBLIC KEY-----' "$key" 2>/dev/null \
    || fail "$key is not a PEM public key (the launchers' -DZARVENOR_PUBLIC_KEY)"
  ca=""
  if [ -n "${settings[ca]:-}" ]; then
    ca="$(realpath -- "${settings[ca]}")" || fail "no CA certificate at ${settings[ca]}"
  fi
  web_user="${settings[web-user]:-www-data}"
  id -u -- "$web_user" >/dev/null 2>&1 || fail "no user \"$web_user\" on this machine (--web-user)"
  verify_tool="${settings[verify-tool]:-zarvenor-verify}"
  command -v -- "$verify_tool" >/dev/null || fail "cannot run \"$verify_tool\": install zarvenor-verify or give --verify-tool"
  live_sample="${settings[live-sample]:-20}"
  [[ $live_sample =~ ^[0-9]+$ ]] || usage_error "--live-sample needs a number"
  mkdir -p -- "$root/releases" "$root/www/update/cliente"
  tmp="$(mktemp "$root/.switch-release.conf.XXXXXX")"
  {
    echo "# Written by switch-release.sh --setup; read by every switch of this server."
    echo "site_host=${settings[site-host]}"
    echo "public_key=$key"
    echo "ca=$ca"
    echo "web_user=$web_user"
    echo "verify=$verify_tool"
    echo "live_sample=$live_sample"
  } >"$tmp"
  chmod 644 -- "$tmp"
  mv -T -- "$tmp" "$conf"
  say "wrote $conf"
  exit 0
fi

case "$mode:${#positional[@]}" in
  switch:1 | switch:3 | check:1 | check:3 | stage:3 | activate:1) ;;
  *) usage_error "wrong number of arguments for this form" ;;
esac
version="${positional[0]}"

# The launchers' version pattern, on the whole argument: a second line cannot slip through, and
# the version is a single, harmless path segment.
if [[ $version == *$'\n'* ]] || ! [[ $version =~ ^[0-9]+(\.[0-9]+){1,3}([-+][A-Za-z0-9.-]+)?$ ]]; then
  refuse "$(printf '%q' "$version") is not a client version (2 to 4 numbers, an optional -/+ suffix, on one line)"
fi

site_host="" public_key="" ca="" web_user=www-data verify_tool=zarvenor-verify live_sample=20
[ -f "$conf" ] || fail "no $conf: run \"$program --root $root --setup --site-host HOST --public-key PEM\" once first"
while IFS= read -r line || [ -n "$line" ]; do
  case "$line" in '' | '#'*) continue ;; esac
  value="${line#*=}"
  case "${line%%=*}" in
    site_host) site_host="$value" ;;
    public_key) public_key="$value" ;;
    ca) ca="$value" ;;
    web_user) web_user="$value" ;;
    verify) verify_tool="$value" ;;
    live_sample) live_sample="$value" ;;
    *) fail "$conf: unknown setting \"${line%%=*}\"" ;;
  esac
done <"$conf"
if [ -z "$site_host" ] || [ -z "$public_key" ]; then
  fail "$conf: site_host and public_key are required"
fi
command -v -- "$verify_tool" >/dev/null || fail "cannot run \"$verify_tool\" ($conf: verify)"
command -v jq >/dev/null || fail "jq is needed to read the manifests (Debian package jq)"

release="$root/releases/$version"
files="$root/www/update/cliente/$version"

# One switch at a time on this server; a second one waits for the first to end and then sees
# what it left, so the last to take the lock is the one that stays current.
exec 9>>"$root/.switch-release.lock"
if ! flock -n 9; then
  say "waiting for another switch-release.sh or prune-releases.sh on $root to finish"
  flock 9
fi

# Folders being filled; removed when the script ends before they are renamed into place.
stage_release="" stage_files="" lists=""
cleanup() {
  local folder
  for folder in "$stage_release" "$stage_files" "$lists" "$report"; do
    [ -z "$folder" ] || rm -rf -- "$folder"
  done
}
trap cleanup EXIT

# zarvenor-verify with the site host and public key of this server, its report indented as it
# comes; the report is also kept in $report.
report=""
run_verify() {
  [ -n "$report" ] || report="$(mktemp)"
  "$verify_tool" --public-key "$public_key" --site-host "$site_host" "$@" 2>&1 \
    | tee "$report" | sed 's/^/  /' >&2
  return "${PIPESTATUS[0]}"
}

# Publication folder $1 with the client files of folder $2, checked offline as the launchers
# check a live site: envelopes and signatures, site host, manifest rules, and (by the further
# arguments) the files' sizes and SHA-256.
verify_offline() {
  local publication="$1" client="$2"
  shift 2
  run_verify --publication "$publication" --client-dir "$client" "$@"
}

# The payload of signed answer $1 (standard base64 in "signedPayload"), member $2 of it.
payload_value() {
  { jq -er .signedPayload -- "$1" | base64 -d | jq -r "$2 // empty"; } 2>/dev/null || true
}

# The files of manifest $1: NUL-separated SHA-256 and path of each.
manifest_entries() {
  { jq -er .signedPayload -- "$1" | base64 -d \
    | jq -j '.files[] | (.sha256 | ascii_downcase), "\u0000", .path, "\u0000"'; } 2>/dev/null || true
}

# The answers in publication folder $1 must be those of this version, with its files under the
# URL where this server keeps them.
check_announces() {
  local announced listed url
  announced="$(payload_value "$1/version.json" .clientVersion)"
  listed="$(payload_value "$1/manifest.json" .clientVersion)"
  url="$(payload_value "$1/manifest.json" .baseUrl)"
  [ "$announced" = "$version" ] || refuse "$1/version.json announces \"$announced\", not $version"
  [ "$listed" = "$version" ] || refuse "$1/manifest.json is the manifest of \"$listed\", not $version"
  if ! [[ $url =~ ^https://[^/]+(/.*)$ ]] || [ "${BASH_REMATCH[1]}" != "/update/cliente/$version/" ]; then
    refuse "the manifest's baseUrl \"$url\" is not https://$site_host/update/cliente/$version/, where this server keeps the files of $version"
  fi
}

# Every file and folder given must be readable by the web server's user (nginx and PHP-FPM
# run as it): a release published under a strict umask would answer 503 and 404 to everyone.
check_readable() {
  local out status=0
  local test=(find "$@" '(' '(' -type d '(' '!' -readable -o '!' -executable ')' ')'
    -o '(' '!' -type d '!' -readable ')' ')' -print)
  if [ "$(id -u)" = 0 ] && [ "$web_user" != root ]; then
    out="$(setpriv --reuid="$web_user" --regid="$(id -g -- "$web_user")" --init-groups \
      -- "${test[@]}" 2>&1)" || status=$?
  elif [ "$(id -u)" = 0 ] || [ "$(id -un)" = "$web_user" ]; then
    out="$("${test[@]}" 2>&1)" || status=$?
  else
    # Neither root nor that user: only what the permissions give to everyone can be relied on.
    out="$(find "$@" '(' '(' -type d '!' -perm -o=rx ')' -o '(' '!' -type d '!' -perm -o=r ')' ')' \
      -print 2>&1)" || status=$?
  fi
  if [ -n "$out" ] || [ "$status" -ne 0 ]; then
    [ -z "$stage_files" ] || out="${out//"$stage_files"/"$files"}"
    [ -z "$stage_release" ] || out="${out//"$stage_release"/"$release"}"
    say "not readable by the web server's user \"$web_user\":"
    printf '%s\n' "$out" | head -n 20 | sed 's/^/  /' >&2
    refuse "every file and folder of the release must be readable by \"$web_user\" (was it published under a strict umask? chmod -R a+rX the folders and copy again)"
  fi
}

# Fills $3 with the files that manifest $1 lists, from client folder $2: a hard link to the
# current release's file where that holds the same path with the same SHA-256, a copy
# otherwise. Every listed file must be a regular file in $2, linked or not: the client folder
# given is the one that was published.
copy_files() {
  local manifest="$1" client="$2" target="$3" sha path
  local current_target previous_files="" previous_version="" copied=0 linked=0 missing=()
  local -A current_sha=()
  current_target="$(readlink -- "$root/current" 2>/dev/null || true)"
  if [[ $current_target == releases/* ]]; then
    previous_version="${current_target#releases/}"
    previous_files="$root/www/update/cliente/$previous_version"
    while IFS= read -r -d '' sha && IFS= read -r -d '' path; do
      current_sha["$path"]="$sha"
    done < <(manifest_entries "$root/$current_target/manifest.json")
  fi
  lists="$(mktemp -d)"
  exec 7>"$lists/copy" 8>"$lists/link"
  while IFS= read -r -d '' sha && IFS= read -r -d '' path; do
    # Paths were judged by the launchers' rules already; this keeps cp below the target
    # whatever the verification tool said.
    case "/$path/" in
      //* | */../* | */./*) refuse "unsafe path in the manifest: $(printf '%q' "$path")" ;;
    esac
    if [ ! -f "$client/$path" ] || [ -L "$client/$path" ]; then
      missing+=("$path")
    elif [ "${current_sha[$path]:-}" = "$sha" ] && [ -f "$previous_files/$path" ] \
      && [ ! -L "$previous_files/$path" ]; then
      printf '%s\0' "$path" >&8
      linked=$((linked + 1))
    else
      printf '%s\0' "$path" >&7
      copied=$((copied + 1))
    fi
  done < <(manifest_entries "$manifest")
  exec 7>&- 8>&-
  if [ ${#missing[@]} -gt 0 ]; then
    say "listed in the manifest, but no regular file in $client:"
    printf '  %q\n' "${missing[@]:0:20}" >&2
    refuse "the client folder lacks ${#missing[@]} of the listed files (is it the one that was published?)"
  fi
  # Copies first: their folders are made with the modes of the client folder's.
  if [ -s "$lists/copy" ]; then
    (cd -- "$client" && xargs -0 cp --parents --no-dereference --preserve=mode,timestamps \
      --target-directory="$target" --) <"$lists/copy" || refuse "cannot copy the client files"
  fi
  if [ -s "$lists/link" ]; then
    (cd -- "$previous_files" && xargs -0 cp --parents --no-dereference --link \
      --target-directory="$target" --) <"$lists/link" || refuse "cannot link the unchanged files"
  fi
  say "copied $copied files${previous_version:+, linked $linked unchanged files of $previous_version}"
}

# Copies the release in from publication $1 and client folder $2 into temporary folders beside
# their final places, and verifies the copy whole.
stage_in() {
  local publish client name
  publish="$(realpath -m -- "$1")"
  client="$(realpath -m -- "$2")"
  for name in version.json manifest.json; do
    [ -f "$publish/$name" ] || refuse "$publish/$name is missing: give the --out folder of zarvenor-publish"
  done
  [ -d "$client" ] || refuse "$client is not a folder"
  if [ -e "$release" ] || [ -e "$files" ]; then
    refuse "release $version is already on this server; publish a new version, or switch back to it without PUBLISH_DIR and CLIENT_DIR"
  fi
  say "checking $publish as the launchers will: envelopes, signatures, site host $site_host, manifest rules"
  verify_offline "$publish" "$client" --sample 0 \
    || refuse "the publication in $publish fails the launchers' checks (above)"
  check_announces "$publish"

  mkdir -p -- "$root/releases" "$root/www/update/cliente"
  stage_release="$(mktemp -d "$root/releases/.incoming.XXXXXX")"
  stage_files="$(mktemp -d "$root/www/update/cliente/.incoming.XXXXXX")"
  chmod 755 -- "$stage_release" "$stage_files"
  cp --preserve=mode,timestamps -- "$publish/version.json" "$publish/manifest.json" "$stage_release/"
  copy_files "$publish/manifest.json" "$client" "$stage_files"
  say "verifying the copy: every listed file, its size and SHA-256"
  verify_offline "$stage_release" "$stage_files" --all \
    || refuse "the copy of release $version fails the launchers' checks (above)"
  check_readable "$stage_release" "$stage_files"
}

# A release already on this server, verified again: every file (--all) or a sample.
check_stored() {
  if [ ! -d "$release" ] || [ ! -d "$files" ]; then
    refuse "release $version is not on this server ($release, $files)"
  fi
  say "verifying release $version on this server as the launchers will"
  verify_offline "$release" "$files" "$@" || refuse "release $version fails the launchers' checks (above)"
  check_announces "$release"
  check_readable "$release" "$files"
}

previous=""
switch_current() {
  local link="$root/.current.$$"
  previous="$(readlink -- "$root/current" 2>/dev/null || true)"
  if [ "$previous" != "releases/$version" ]; then
    ln -sfn -- "releases/$version" "$link"
    # rename(2): "current" names the old release or the new one, at every instant.
    mv -T -- "$link" "$root/current"
    if [[ $previous == releases/* ]]; then
      ln -sfn -- "$previous" "$root/.previous.$$"
      mv -T -- "$root/.previous.$$" "$root/previous"
    fi
  fi
  say "current -> releases/$version${previous:+ (was $previous)}"
}

rollback_hint() {
  if [[ $previous == releases/* ]] && [ "$previous" != "releases/$version" ]; then
    say "to roll back: $program --root $root ${previous#releases/}"
  fi
}

# The live site, asked as a launcher asks it: the API's two answers and a sample of files.
live_check() {
  if [ "$live" = 0 ]; then
    say "live check skipped (--no-live-check)"
    rollback_hint
    return 0
  fi
  local extra=()
  [ -z "$ca" ] || extra=(--ca "$ca")
  say "asking the live site $site_host as a launcher does (API and $live_sample files)"
  if run_verify "${extra[@]}" --sample "$live_sample"; then
    if grep -q -F -- "ok: done: release $version passes " "$report"; then
      say "the live site passes, with release $version"
      rollback_hint
      return 0
    fi
    say "the live site passes, but not with release $version (another server not switched yet, or a cache in front of the API?)"
  else
    say "the live site FAILS the launchers' check (above)"
  fi
  say "\"current\" was not switched back"
  rollback_hint
  exit 3
}

case "$mode:${#positional[@]}" in
  switch:3 | check:3 | stage:3)
    stage_in "${positional[1]}" "${positional[2]}"
    if [ "$mode" = check ]; then
      say "checked: release $version passes; nothing was copied in or switched"
      exit 0
    fi
    mv -T -- "$stage_files" "$files"
    stage_files=""
    mv -T -- "$stage_release" "$release"
    stage_release=""
    say "copied release $version in: $release and $files"
    if [ "$mode" = stage ]; then
      say "staged; switch with: $program --root $root --activate $version"
      exit 0
    fi
    ;;
  activate:1)
    check_stored --sample "$live_sample"
    ;;
  switch:1 | check:1)
    check_stored --all
    if [ "$mode" = check ]; then
      say "checked: release $version passes; nothing was switched"
      exit 0
    fi
    ;;
esac
switch_current
live_check

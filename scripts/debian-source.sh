#!/usr/bin/env bash
# Unpacks Debian source packages, each at the version of the installed
# package it builds, into DIR/SOURCE (for the browser build, so that the page
# runs the same library code as the desktop: libxmp for the player, and the
# forge's libraries for the importer). Uses a private sources file naming the
# archive the machine already uses, with private lists and cache: the
# machine's apt configuration is left as it is.
#   scripts/debian-source.sh DIR SOURCE:INSTALLED:PATH...
# SOURCE is the source package, INSTALLED the binary package whose version is
# taken (its source version: a binary rebuild such as +b1 has none of its own),
# PATH a file or folder the unpacked source must have.
set -euo pipefail
usage="usage: scripts/debian-source.sh DIR SOURCE:INSTALLED:PATH..."
out=${1:?$usage}
shift
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
mkdir -p "$out"
out=$(cd "$out" && pwd)

# The packages still to fetch, as "source version path".
wanted=()
for spec in "$@"; do
  IFS=: read -r source installed check <<<"$spec"
  if [ -z "$source" ] || [ -z "$installed" ] || [ -z "$check" ]; then
    echo "debian-source: $spec is not SOURCE:INSTALLED:PATH" >&2
    exit 2
  fi
  version=$(dpkg-query -W -f='${source:Version}' "$installed" 2>/dev/null || true)
  if [ -z "$version" ]; then
    echo "debian-source: $installed is not installed (scripts/deps.sh build)" >&2
    exit 1
  fi
  stamp="$out/$source/.version"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ]; then continue; fi
  wanted+=("$source $version $check $installed")
done
[ ${#wanted[@]} -gt 0 ] || exit 0

apt_dir="$out/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/fetch"
sources="$apt_dir/sources.list"
: > "$sources"
# The deb lines of the machine's own sources, as deb-src.
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$f" >> "$sources"
done
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  awk 'BEGIN{RS=""; FS="\n"}
       { types=""; uris=""; suites=""; comps=""; signed=""
         for (i = 1; i <= NF; i++) {
           line = $i; sub(/^[ \t]+/, "", line)
           if (line ~ /^Types:/) { sub(/^Types:[ \t]*/, "", line); types = line }
           else if (line ~ /^URIs:/) { sub(/^URIs:[ \t]*/, "", line); uris = line }
           else if (line ~ /^Suites:/) { sub(/^Suites:[ \t]*/, "", line); suites = line }
           else if (line ~ /^Components:/) { sub(/^Components:[ \t]*/, "", line); comps = line }
           else if (line ~ /^Signed-By:/) { sub(/^Signed-By:[ \t]*/, "", line); signed = line }
         }
         if (types !~ /deb/ || uris == "") next
         n = split(uris, u, /[ \t]+/); m = split(suites, s, /[ \t]+/)
         opt = signed != "" ? " [signed-by=" signed "]" : ""
         for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
           print "deb-src" opt " " u[i] " " s[j] " " comps
       }' "$f" >> "$sources"
done
if [ ! -s "$sources" ]; then
  echo "debian-source: found no Debian archive in the machine's apt sources" >&2
  exit 1
fi
apt_opts=(-o Dir::Etc::SourceList="$sources" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
  -o APT::Sandbox::User=root -q)
apt-get "${apt_opts[@]}" update >/dev/null
for item in "${wanted[@]}"; do
  read -r source version check installed <<<"$item"
  echo "debian-source: fetching $source $version source"
  rm -rf "$apt_dir/fetch"
  mkdir -p "$apt_dir/fetch"
  if ! (cd "$apt_dir/fetch" && apt-get "${apt_opts[@]}" source "$source=$version" >"$apt_dir/source.log" 2>&1); then
    # The archive may carry only a newer version than the installed one.
    offered=$(apt-cache "${apt_opts[@]}" showsrc "$source" 2>/dev/null | sed -n 's/^Version: //p' | paste -sd ' ')
    echo "debian-source: the archive has no $source $version source (it offers: ${offered:-none}); bring $installed to that version with: apt-get install --only-upgrade $installed" >&2
    exit 1
  fi
  src=$(find "$apt_dir/fetch" -mindepth 1 -maxdepth 1 -type d | head -1)
  if [ -z "$src" ] || [ ! -e "$src/$check" ]; then
    echo "debian-source: the unpacked $source source has no $check" >&2
    exit 1
  fi
  rm -rf "${out:?}/$source"
  mv "$src" "$out/$source"
  echo "$version" > "$out/$source/.version"
done

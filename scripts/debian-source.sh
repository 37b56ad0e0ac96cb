#!/usr/bin/env bash
# Unpacks Debian's libxmp source package, at the version of the installed
# libxmp-dev, into DIR/libxmp (for the browser build, so that the page plays
# the same player code as the desktop). Uses a private sources file naming the
# archive the machine already uses, with private lists and cache: the
# machine's apt configuration is left as it is.
#   scripts/debian-source.sh DIR
set -euo pipefail
out=${1:?usage: scripts/debian-source.sh DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
version=$(dpkg-query -W -f='${Version}' libxmp-dev 2>/dev/null || true)
if [ -z "$version" ]; then
  echo "libxmp-source: libxmp-dev is not installed (scripts/deps.sh build)" >&2
  exit 1
fi
stamp="$out/libxmp/.version"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ]; then exit 0; fi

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
  echo "libxmp-source: found no Debian archive in the machine's apt sources" >&2
  exit 1
fi
apt_opts=(-o Dir::Etc::SourceList="$sources" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
  -o APT::Sandbox::User=root -q)
echo "libxmp-source: fetching libxmp $version source"
apt-get "${apt_opts[@]}" update >/dev/null
rm -rf "$apt_dir/fetch"/*
if ! (cd "$apt_dir/fetch" && apt-get "${apt_opts[@]}" source "libxmp=$version" >"$apt_dir/source.log" 2>&1); then
  # The archive may carry only a newer version than the installed one.
  offered=$(apt-cache "${apt_opts[@]}" showsrc libxmp 2>/dev/null | sed -n 's/^Version: //p' | paste -sd ' ')
  echo "libxmp-source: the archive has no libxmp $version source (it offers: ${offered:-none}); bring libxmp-dev to that version with: apt-get install --only-upgrade libxmp-dev" >&2
  exit 1
fi
src=$(find "$apt_dir/fetch" -mindepth 1 -maxdepth 1 -type d -name 'libxmp-*' | head -1)
if [ -z "$src" ] || [ ! -d "$src/src/loaders" ]; then
  echo "libxmp-source: the unpacked source has no src/loaders" >&2
  exit 1
fi
rm -rf "$out/libxmp"
mv "$src" "$out/libxmp"
echo "$version" > "$stamp"

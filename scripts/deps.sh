#!/usr/bin/env bash
# Installs everything Plinthwick needs to build, test and run on Debian 12,
# and provides an SQLite amalgamation >= 3.45 under .deps/sqlite.
# Safe to run again: a ready machine is checked in a few seconds.
#
# With the argument --fuzz (or PLINTHWICK_FUZZ_DEPS=1 in the environment) it
# also installs clang 19 and its runtime libraries, which the fuzz build needs;
# a plain run leaves them out.
set -euo pipefail

fuzz="${PLINTHWICK_FUZZ_DEPS:-0}"
for arg in "$@"; do
  case "$arg" in
    --fuzz) fuzz=1 ;;
    *) echo "deps: unknown argument $arg" >&2; exit 2 ;;
  esac
done

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$root/.deps"
mkdir -p "$deps"

packages=(
  build-essential cmake ccache pkg-config git ca-certificates xz-utils tcl
  libvips-dev libjxl-dev libvips-tools ffmpeg
  libcmark-gfm-dev libcmark-gfm-extensions-dev
  libcpp-httplib-dev libboost-dev libkainjow-mustache-dev libcurl4-openssl-dev
  libicu-dev nlohmann-json3-dev libzip-dev zlib1g-dev libfmt-dev libpugixml-dev
  libgtest-dev libgmock-dev libbenchmark-dev libexpat1-dev libimage-exiftool-perl
  npm chromium
  libssl-dev rclone openssh-server openssh-client
)
# clang 14, Debian's default, cannot compile std::expected against libstdc++ 12.
if [ "$fuzz" = 1 ]; then
  packages+=(clang-19 libclang-rt-19-dev)
fi

sudo_cmd=()
if [ "$(id -u)" != 0 ]; then
  sudo_cmd=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js may come from elsewhere than Debian; then npm is already there.
if command -v npm >/dev/null 2>&1; then
  missing=("${missing[@]/npm/}")
fi
missing=($(printf '%s\n' "${missing[@]}" | grep -v '^$' || true))

if [ "${#missing[@]}" -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -q -y --no-install-recommends "${missing[@]}"
fi

# --- SQLite -----------------------------------------------------------------
# The schema needs SQLite 3.45 or later; Debian 12 ships 3.40. Build the
# amalgamation from Debian 13's source package with a private apt setup that
# leaves the system's sources untouched.
sqlite_dir="$deps/sqlite"
if [ -f "$sqlite_dir/sqlite3.c" ] && [ -f "$sqlite_dir/sqlite3.h" ]; then
  exit 0
fi

mirror=""
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  mirror="$(awk '$1=="deb" && $0 !~ /security/ { for (i=2;i<=NF;i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' "$f")"
  [ -n "$mirror" ] && break
done
if [ -z "$mirror" ]; then
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    mirror="$(awk '/^URIs:/ && $0 !~ /security/ { print $2; exit }' "$f")"
    [ -n "$mirror" ] && break
  done
fi
if [ -z "$mirror" ]; then
  echo "deps: no Debian mirror found in the apt sources" >&2
  exit 1
fi

apt_dir="$deps/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/src"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" > "$apt_dir/sources.list"
apt_opts=(
  -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
  -o "Dir::Etc::sourceparts=-"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=$(id -un)"
)
echo "deps: fetching the SQLite source package"
apt-get "${apt_opts[@]}" -q update
(cd "$apt_dir/src" && apt-get "${apt_opts[@]}" -q source --download-only sqlite3)

orig="$(ls "$apt_dir"/src/sqlite3_*.orig.tar.* | grep -v -- '-www' | head -n 1)"
debian="$(ls "$apt_dir"/src/sqlite3_*.debian.tar.* | head -n 1)"
build="$deps/sqlite-build"
rm -rf "$build"
mkdir -p "$build"
tar -xf "$orig" -C "$build" --strip-components=1
tar -xf "$debian" -C "$build"
# Debian's correctness and security fixes; its packaging patches are not needed.
grep -E 'CVE|fix' "$build/debian/patches/series" | while read -r patch_name; do
  patch -d "$build" -p1 --forward --quiet < "$build/debian/patches/$patch_name"
done
echo "deps: building the SQLite amalgamation"
(cd "$build" && ./configure --disable-tcl >/dev/null && make sqlite3.c >/dev/null)

mkdir -p "$sqlite_dir.tmp"
cp "$build/sqlite3.c" "$build/sqlite3.h" "$build/sqlite3ext.h" "$sqlite_dir.tmp/"
cp "$build/shell.c" "$sqlite_dir.tmp/" 2>/dev/null || true
rm -rf "$sqlite_dir"
mv "$sqlite_dir.tmp" "$sqlite_dir"
rm -rf "$build"
echo "deps: SQLite $(grep -m1 '#define SQLITE_VERSION ' "$sqlite_dir/sqlite3.h" | awk '{print $3}')"

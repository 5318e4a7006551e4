#!/usr/bin/env bash
# Builds Firebird's client library for 64-bit Windows (fbclient.dll) from
# Debian's source packages firebird3.0 and libtommath, cross-compiled with
# mingw-w64: only the client (yvalve: remote client, Srp/Legacy login, Arc4
# wire crypt), with the tree's own CMake files and our patches from
# deploy/windows/firebird/. No Firebird Windows kit is needed to test or ship
# the server's remote mode.
#
# The result is cached per machine, keyed by this script, our patches and the
# two source versions, in $VORN_FBCLIENT_CACHE (default
# /var/cache/vorn-fbclient/<key>/): fbclient.dll, the licence texts and
# SOURCE.txt (what it was built from). A build at -j1 takes minutes; a cached
# one is reused at once. The last line of output is the DLL's path.
#
# Usage: scripts/build-fbclient-windows.sh
# Needs root (or sudo) the first time: it adds a deb-src entry for the
# machine's own Debian repository and runs apt-get update.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
patches="$root/deploy/windows/firebird"
cache_root="${VORN_FBCLIENT_CACHE:-/var/cache/vorn-fbclient}"
jobs="${VORN_FBCLIENT_JOBS:-$(nproc)}"

say() { echo "build-fbclient: $*" >&2; }
die() { say "$*"; exit 1; }

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || die "run this as root, or install sudo"
  sudo_cmd=(sudo)
fi

# The client is built from the same Firebird version as the gpre that
# preprocesses its .epp files here.
fb_version=$(dpkg-query -W -f='${source:Version}' firebird3.0-utils 2>/dev/null) ||
  die "firebird3.0-utils is not installed (scripts/install-deps.sh)"

# deb-src for every Debian entry of this release that apt already uses, in a
# file of our own, so that apt-get source fetches from the same mirror.
src_list=/etc/apt/sources.list.d/vorn-debian-src.sources
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
wanted=$(
  {
    # deb822 files: each stanza of type deb for this release, as deb-src.
    for f in /etc/apt/sources.list.d/*.sources; do
      if [ -e "$f" ] && [ "$f" != "$src_list" ]; then cat "$f"; echo; fi
    done
  } | awk -v cn="$codename" '
    function flush() {
      if (types ~ /(^| )deb( |$)/ && suites != "" && uris != "") {
        n = split(suites, s, " "); keep = ""
        for (i = 1; i <= n; i++) if (s[i] ~ "^" cn "(-|$)") keep = keep " " s[i]
        if (keep != "") {
          printf "Types: deb-src\nURIs: %s\nSuites:%s\nComponents: %s\n", uris, keep, comps
          if (signed != "") printf "Signed-By: %s\n", signed
          printf "\n"
        }
      }
      types = uris = suites = comps = signed = ""
    }
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
    /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
    /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
    /^Components:/ { sub(/^Components:[ \t]*/, ""); comps = $0 }
    /^Signed-By:/ { sub(/^Signed-By:[ \t]*/, ""); signed = $0 }
    END { flush() }'
  # one-line lists: "deb [options] uri suite components", as deb-src.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    if [ -e "$f" ]; then cat "$f"; fi
  done |
    awk -v cn="$codename" '$1 == "deb" {
      i = 2; opts = ""
      if ($2 ~ /^\[/) { while ($i !~ /\]$/) { opts = opts $i " "; i++ } opts = opts $i; i++ }
      if ($(i + 1) !~ "^" cn "(-|$)") next
      comps = ""; for (j = i + 2; j <= NF; j++) comps = comps " " $j
      signed = ""
      if (match(opts, /signed-by=[^] ]+/)) signed = substr(opts, RSTART + 10, RLENGTH - 10)
      printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:%s\n", $i, $(i + 1), comps
      if (signed != "") printf "Signed-By: %s\n", signed
      printf "\n"
    }'
)
[ -n "$wanted" ] || die "no Debian $codename repository in apt's sources"
if [ "$(cat "$src_list" 2>/dev/null)" != "$wanted" ]; then
  say "adding $src_list and updating apt's lists"
  printf '%s\n' "$wanted" | "${sudo_cmd[@]}" tee "$src_list" >/dev/null
  "${sudo_cmd[@]}" apt-get update -qq
fi
tm_version=$(apt-cache showsrc libtommath 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1)
[ -n "$tm_version" ] || { "${sudo_cmd[@]}" apt-get update -qq
  tm_version=$(apt-cache showsrc libtommath | sed -n 's/^Version: //p' | sort -V | tail -n 1); }
[ -n "$tm_version" ] || die "apt knows no source package libtommath"

recipe=$(cat "$root/scripts/build-fbclient-windows.sh" "$patches"/* | sha256sum | cut -c1-12)
key="firebird3.0_${fb_version}-libtommath_${tm_version}-${recipe}"
key=${key//[^A-Za-z0-9._+-]/_}
out="$cache_root/$key"
if [ -s "$out/fbclient.dll" ]; then
  say "reusing the build of $key"
  echo "$out/fbclient.dll"
  exit 0
fi

"${sudo_cmd[@]}" mkdir -p "$cache_root"
[ -w "$cache_root" ] || "${sudo_cmd[@]}" chown "$(id -u):$(id -g)" "$cache_root"
# One build at a time per machine; a second run waits and then reuses it.
exec 9>"$cache_root/.lock"
flock 9
if [ -s "$out/fbclient.dll" ]; then
  say "reusing the build of $key"
  echo "$out/fbclient.dll"
  exit 0
fi
# A failed build keeps its folder for a look; the next build clears it.
rm -rf "$cache_root"/work.*
work=$(mktemp -d "$cache_root/work.XXXXXX")
say "building $key in $work (minutes)"

cd "$work"
# apt's sandbox user cannot write into a root-only folder.
chmod 755 "$work"
apt-get source --download-only -qq "firebird3.0=$fb_version" "libtommath=$tm_version" >/dev/null 2>&1 ||
  apt-get source --download-only "firebird3.0=$fb_version" "libtommath=$tm_version"
# Debian's series is for Linux packaging (one patch adds kill()/SIGUSR1 to the
# client's inet.cpp, others want boost): only its client security fix is
# taken, together with our own patches.
dpkg-source --no-check -x --skip-patches firebird3.0_*.dsc fb >/dev/null
dpkg-source --no-check -x libtommath_*.dsc tommath >/dev/null
fb="$work/fb"
patch -d "$fb" -p1 -s <"$fb/debian/patches/0001-Fix-for-GHSA-7qp6-hqxj-pjjp-ZDI-CAN-26486.patch"
for p in "$patches"/*.patch; do
  patch -d "$fb" -p1 -s <"$p" || die "patch $(basename "$p") does not apply"
done
# Debian takes libtommath from its own package: the tree's copy is gone.
# Its 1.2 digits are uint64_t on Win64 (an unsigned long one would be 32 bits
# there and Srp logins would never end).
mkdir -p "$fb/extern/libtommath"
cp tommath/*.c tommath/*.h "$fb/extern/libtommath/"

# Generators, run on Linux into the "native" tree that the cross build reads.
native="$work/native"
mkdir -p "$native/src/include/gen" "$native/src/dsql" "$native/src/yvalve" "$native/tools"
gcc -O1 -w -o "$native/tools/btyacc" "$fb"/extern/btyacc/*.c 2>/dev/null
(
  cd "$native/tools"
  sed -n '/%type .*/p' "$fb/src/dsql/parse.y" >types.y
  sed 's/%type .*//' "$fb/src/dsql/parse.y" >y.y
  ./btyacc -l -d -S "$fb/src/dsql/btyacc_fb.ske" y.y >/dev/null 2>&1
  cp y_tab.h "$native/src/include/gen/parse.h"
  cp y_tab.c "$native/src/dsql/parse.cpp"  # named by the engine's target only
)
g++ -O1 -w -o "$native/tools/cloop" "$fb"/extern/cloop/src/cloop/*.cpp
"$native/tools/cloop" "$fb/src/include/firebird/FirebirdInterface.idl" c++ \
  "$fb/src/include/firebird/IdlFbInterfaces.h" IDL_FB_INTERFACES_H Firebird I
# gpre opens the database its .epp files name: an empty one serves.
gpre_db="$native/tools/db"
mkdir -p "$gpre_db"
echo "create database '$gpre_db/yachts.lnk';" >"$native/tools/create.sql"
(cd "$gpre_db" && FIREBIRD_LOCK="$gpre_db" isql-fb -q -i "$native/tools/create.sql" >/dev/null)
for f in array blob; do
  (cd "$gpre_db" && FIREBIRD_LOCK="$gpre_db" gpre -n -m -b "$gpre_db/" \
    "$fb/src/yvalve/$f.epp" "$native/src/yvalve/$f.epp.master.cpp" >/dev/null)
done

# ICU's headers only (a remote attach never loads ICU), apart from the host's
# /usr/include, which would shadow mingw's.
mkdir -p "$work/icu"
cp -r /usr/include/unicode "$work/icu/"
cat >"$work/toolchain.cmake" <<'CMAKE'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
CMAKE
# One DLL that needs nothing beside it: the C and C++ runtimes and winpthread
# linked in, Firebird's own export list.
cmake -S "$fb" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DNATIVE_BUILD_DIR="$native" \
  -DICU_EXTRACT=: -DZLIB_EXTRACT=: \
  -DCMAKE_C_FLAGS="-I$work/icu -w" \
  -DCMAKE_CXX_FLAGS="-I$work/icu -w -fpermissive" \
  -DCMAKE_SHARED_LINKER_FLAGS="-static -s $fb/builds/win32/defs/firebird.def" \
  >"$work/configure.log" 2>&1 || { tail -n 40 "$work/configure.log" >&2; die "configure failed"; }
cmake --build "$work/build" --target yvalve -j "$jobs" >"$work/build.log" 2>&1 ||
  { grep -E -A5 'error|Error' "$work/build.log" | head -n 60 >&2; die "build failed (log: $work/build.log)"; }

dll=$(find "$work/build" -name fbclient.dll | head -n 1)
[ -n "$dll" ] || die "no fbclient.dll was made"
# Only system DLLs: nothing of mingw's runtime may be needed beside it.
if x86_64-w64-mingw32-objdump -p "$dll" | grep -i 'DLL Name: lib'; then
  die "fbclient.dll needs a mingw runtime DLL beside it"
fi

staged="$work/result"
mkdir -p "$staged"
cp "$dll" "$staged/fbclient.dll"
cp "$fb/builds/install/misc/IPLicense.txt" "$fb/builds/install/misc/IDPLicense.txt" "$staged/"
cp "$work/tommath/LICENSE" "$staged/libtommath-LICENSE.txt"
{
  echo "fbclient.dll (Win64), Firebird's client library built from Debian's source packages"
  echo "  firebird3.0 $fb_version (with Debian's patch 0001-Fix-for-GHSA-7qp6-hqxj-pjjp-ZDI-CAN-26486)"
  echo "  libtommath $tm_version"
  echo "with mingw-w64 and these patches of ours:"
  for p in "$patches"/*.patch; do
    echo "  $(basename "$p"): $(head -n 1 "$p" | sed 's/^# *//')"
  done
} >"$staged/SOURCE.txt"
rm -rf "$out"
mv "$staged" "$out"
cd "$root"
rm -rf "$work"
say "built $out/fbclient.dll"
echo "$out/fbclient.dll"

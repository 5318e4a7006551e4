#!/usr/bin/env bash
# Builds the Debian package vorn-server_<version>_amd64.deb from this tree:
# VORNSERVER without the monitor window (a headless server needs no Qt),
# vorn-call and vorn-demo-db in /opt/vorn-server, the systemd unit
# VORN_SERVER.service (disabled, runs as the system user vorn), vorn-call in
# /usr/bin. Checks the result with lintian when it is installed; lintian
# errors fail the build.
#
#   scripts/package.sh [OUTPUT_DIR]      (default: dist/)
#
# DEB_MAINTAINER sets the Maintainer field (the default is a placeholder).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

scripts/install-deps.sh
out_dir=$(mkdir -p "${1:-dist}" && cd "${1:-dist}" && pwd)
build=build/package
app=opt/vorn-server
maintainer=${DEB_MAINTAINER:-VORN server developers <vorn-server@example.org>}

# Debian's hardening flags (fortified functions, stack protector, full RELRO).
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CXXFLAGS="$CXXFLAGS $CPPFLAGS"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$src}"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORN_BUILD_GUI=OFF -DVORN_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target VORNSERVER vorn-call vorn-demo-db

version=$("$build/bin/VORNSERVER" --version | awk '{print $2}')
[ -n "$version" ] || { echo "package: VORNSERVER --version printed no version" >&2; exit 1; }
deb="$out_dir/vorn-server_${version}_amd64.deb"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root="$stage/root"
doc="$root/usr/share/doc/vorn-server"
install -d "$root/DEBIAN" "$root/$app" "$root/lib/systemd/system" "$root/usr/bin" \
  "$doc/examples/nginx" "$root/usr/share/lintian/overrides" "$root/usr/share/man/man1"

for exe in VORNSERVER vorn-call vorn-demo-db; do
  install -m 0755 "$build/bin/$exe" "$root/$app/$exe"
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root/$app/$exe"
done
ln -s "/$app/vorn-call" "$root/usr/bin/vorn-call"
install -m 0644 deploy/debian/VORN_SERVER.service "$root/lib/systemd/system/VORN_SERVER.service"
install -m 0755 deploy/debian/postinst deploy/debian/prerm deploy/debian/postrm "$root/DEBIAN/"
install -m 0644 deploy/debian/copyright "$doc/copyright"
install -m 0644 deploy/nginx/vorn-server.conf "$doc/examples/nginx/vorn-server.conf"
install -m 0644 deploy/debian/lintian-overrides "$root/usr/share/lintian/overrides/vorn-server"

# vorn-call's manual page is its --help text.
{
  echo ".TH VORN-CALL 1 \"\" \"vorn-server $version\" \"User Commands\""
  echo ".SH NAME"
  echo "vorn-call \\- call remote functions of a VORN server"
  echo ".SH DESCRIPTION"
  echo ".nf"
  "$root/$app/vorn-call" --help | sed -e 's/\\/\\e/g' -e 's/^[.'"'"']/\\\&&/'
  echo ".fi"
} | gzip -9n >"$root/usr/share/man/man1/vorn-call.1.gz"

# The package is native: its changelog is the version it carries.
{
  echo "vorn-server ($version) unstable; urgency=medium"
  echo
  echo "  * Built from the VORN server source tree."
  echo
  echo " -- $maintainer  $(date -R -d "@${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}")"
} | gzip -9n >"$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz" "$root/usr/share/man/man1/vorn-call.1.gz"

# Depends: the shared libraries the programs link to, the Firebird client
# and embedded engine they load at run time, adduser for postinst.
mkdir -p "$stage/debian"
printf 'Source: vorn-server\n\nPackage: vorn-server\nArchitecture: amd64\n' >"$stage/debian/control"
shlibs=$(cd "$stage" && dpkg-shlibdeps -O -e"root/$app/VORNSERVER" -e"root/$app/vorn-call" \
  -e"root/$app/vorn-demo-db" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
depends="$shlibs, libfbclient2, firebird3.0-server-core, adduser"

sed -e "s|@VERSION@|$version|" \
    -e "s|@MAINTAINER@|$maintainer|" \
    -e "s|@INSTALLED_SIZE@|$(du -sk --exclude=DEBIAN "$root" | cut -f1)|" \
    -e "s|@DEPENDS@|$depends|" deploy/debian/control.in >"$root/DEBIAN/control"

find "$root" -type d -exec chmod 0755 {} +
(cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/md5sums"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "package: $deb"

if command -v lintian >/dev/null; then
  lintian --info "$deb"
fi

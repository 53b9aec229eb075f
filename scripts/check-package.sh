#!/usr/bin/env bash
# Builds the .deb from a package build folder (scripts/build-package.sh: no
# test programs) and checks it as a user's machine would
# meet it: its dependencies, the desktop entry, the AppStream metainfo, the
# project file type, the manual pages, and the installed programs themselves,
# run from the package unpacked into a staging root. Any fault stops it with a
# message and a non-zero status.
#
#   scripts/check-package.sh [BUILD_DIR]     (default: build-deb)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build-deb}" && pwd)
app=org.dtuconfig.DTUConfig

fail() {
    echo "check-package: FAILED: $*" >&2
    exit 1
}
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli update-mime-database gzip; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup-debian.sh installs it)"
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# A packager's build compiles no test program: the package's own build folder
# was configured with BUILD_TESTING=OFF and has no test target.
grep -qx 'BUILD_TESTING:BOOL=OFF' "$build/CMakeCache.txt" ||
    fail "$build was not configured with -DBUILD_TESTING=OFF (scripts/build-package.sh does)"
targets=$(cmake --build "$build" --target help)
if grep -E '(^|[ /])(tst_|fuzz_replay)' <<<"$targets" >/dev/null; then
    fail "BUILD_TESTING=OFF still builds test programs: $(grep -E '(^|[ /])(tst_|fuzz_replay)' <<<"$targets" | head -5)"
fi
grep -q 'dtuconfig-cli' <<<"$targets" || fail "the package build lists no dtuconfig-cli target"

rm -f "$build"/dtuconfig_*.deb
(cd "$build" && cpack -G DEB >"$stage/cpack.log" 2>&1) || { cat "$stage/cpack.log" >&2; fail "cpack could not build the package"; }
debs=("$build"/dtuconfig_*.deb)
[ -f "${debs[0]}" ] || fail "cpack wrote no dtuconfig_*.deb"
deb=${debs[0]}
version=$(sed -nE 's/^project\(DtuConfig VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)

# The control fields: the version, and dependencies found from the libraries
# the programs link (so a missing shlibdeps run shows here).
[ "$(dpkg-deb -f "$deb" Package)" = dtuconfig ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version), expected $version"
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libxlsxwriter libzip qt6-qpa-plugins libqt6sql6-sqlite; do
    grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

grep -q libqt6sql6-psql <<<"$(dpkg-deb -f "$deb" Recommends)" || fail "Recommends lacks libqt6sql6-psql"

# apt can satisfy every dependency on this machine (a dry run; nothing is installed).
apt-get install --simulate -qq "$deb" >"$stage/apt.log" 2>&1 || { cat "$stage/apt.log" >&2; fail "apt cannot install the package"; }

dpkg-deb -x "$deb" "$stage/root"
root=$stage/root
for f in \
    usr/bin/dtuconfig usr/bin/dtuconfig-cli usr/bin/dtusim \
    usr/share/applications/$app.desktop \
    usr/share/metainfo/$app.metainfo.xml \
    usr/share/mime/packages/$app.xml \
    usr/share/icons/hicolor/scalable/apps/$app.svg \
    usr/share/icons/hicolor/48x48/apps/$app.png \
    usr/share/icons/hicolor/256x256/apps/$app.png \
    usr/share/man/man1/dtuconfig.1.gz usr/share/man/man1/dtuconfig-cli.1.gz usr/share/man/man1/dtusim.1.gz \
    usr/share/doc/dtuconfig/README.md; do
    [ -s "$root/$f" ] || fail "$f is missing or empty in the package"
done
if find "$root" -path "$root/usr" -prune -o -type f -print | grep -q .; then
    fail "files outside /usr: $(find "$root" -path "$root/usr" -prune -o -type f -print)"
fi

desktop-file-validate "$root/usr/share/applications/$app.desktop" || fail "desktop entry"
grep -qx "Exec=dtuconfig %f" "$root/usr/share/applications/$app.desktop" || fail "desktop entry does not pass the file"
appstreamcli validate --no-net --explain "$root/usr/share/metainfo/$app.metainfo.xml" || fail "AppStream metainfo"

# The file type, compiled as the system would compile it.
mkdir -p "$stage/mime/packages"
cp "$root/usr/share/mime/packages/$app.xml" "$stage/mime/packages/"
update-mime-database "$stage/mime" >/dev/null 2>&1 || fail "the MIME type file is refused"
grep -qx "50:application/x-dtuconfig-project:\*.rorizo2" "$stage/mime/globs2" || fail "*.rorizo2 is not mapped"

for program in dtuconfig dtuconfig-cli dtusim; do
    gzip -dc "$root/usr/share/man/man1/$program.1.gz" | grep -q '^\.TH ' || fail "manual page of $program"
    if ldd "$root/usr/bin/$program" | grep -q 'not found'; then
        fail "$program needs a library that is not installed: $(ldd "$root/usr/bin/$program" | grep 'not found')"
    fi
done

# The installed programs run (no display needed for these).
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/dtuconfig-cli" --version) || fail "dtuconfig-cli --version failed"
[ "$out" = "dtuconfig-cli $version" ] || fail "dtuconfig-cli --version said: $out"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/dtuconfig" --version) || fail "dtuconfig --version failed"
[ "$out" = "dtuconfig $version" ] || fail "dtuconfig --version said: $out"
out=$("$root/usr/bin/dtusim" --help) || fail "dtusim --help failed"
grep -q -- "--record <FILE>" <<<"$out" || fail "dtusim --help did not list its options"

# The sheet libraries are opened on first use, not linked: a sheet written and
# read back by the installed program shows they are found.
sheet="$stage/round.xlsx"
"$root/usr/bin/dtuconfig-cli" table export tests/data/fuzz-project/zty-three-vars.rorizo2 "$sheet" >/dev/null ||
    fail "the installed dtuconfig-cli could not write a sheet"
cp tests/data/fuzz-project/zty-three-vars.rorizo2 "$stage/round.rorizo2"
"$root/usr/bin/dtuconfig-cli" table import "$stage/round.rorizo2" "$sheet" >/dev/null ||
    fail "the installed dtuconfig-cli could not read its own sheet back"
if ldd "$root/usr/bin/dtuconfig" | grep -qE 'libcrypto|libxlsxwriter|libzip'; then
    fail "dtuconfig links the sheet libraries at start: $(ldd "$root/usr/bin/dtuconfig" | grep -E 'libcrypto|libxlsxwriter|libzip')"
fi

echo "package: ok ($(basename "$deb"), Depends: $depends)"

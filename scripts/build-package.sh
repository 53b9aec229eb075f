#!/usr/bin/env bash
# Builds what the .deb holds, and nothing else: no test program, no benchmark
# (CTest's BUILD_TESTING=OFF), into its own folder, so the package never waits
# on the test suites. scripts/check-package.sh then makes and checks the .deb.
#
#   scripts/build-package.sh [BUILD_DIR]     (default: build-deb)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-deb}
launcher=()
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd .. && pwd)}"
    # Debug info would put the build folder into every hash; without it the
    # test build and the package build share their objects.
    export CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDTU_WERROR=ON \
    -DBUILD_TESTING=OFF -DDTU_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"

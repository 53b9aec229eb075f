#!/usr/bin/env bash
# Sets up, checks the formatting, builds with warnings as errors and runs every
# test (window tests offscreen), then builds and checks the .deb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
scripts/check-format.sh
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure --parallel "$(nproc)")
# The .deb: built without the test programs, validated, unpacked into a
# staging root and run from there.
scripts/build-package.sh build-deb
scripts/check-package.sh build-deb

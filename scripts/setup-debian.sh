#!/usr/bin/env bash
# Installs what DTU Config needs to build and test on Debian 12. Safe to run
# again: it only asks apt for packages that are missing.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config clang-format ccache
    qt6-base-dev qt6-serialport-dev qt6-qpa-plugins libxlsxwriter-dev libzip-dev libfontconfig-dev
    qt6-translations-l10n fonts-noto-cjk
    desktop-file-utils appstream help2man man-db dpkg-dev file librsvg2-bin
    xvfb xauth libxcb1-dev openbox x11-utils
    dbus-daemon dbus-bin at-spi2-core python3-pyatspi
    libqt6sql6-sqlite libqt6sql6-psql postgresql
    libqrencode-dev zbar-tools poppler-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    echo "Installing: ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

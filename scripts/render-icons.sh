#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its SVG. The PNGs are kept in
# the tree (the build needs no SVG renderer); run this after changing the SVG.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/.."
svg=data/icons/org.dtuconfig.DTUConfig.svg
for size in 16 24 32 48 64 128 256; do
    mkdir -p "data/icons/png"
    rsvg-convert -w "$size" -h "$size" "$svg" -o "data/icons/png/${size}.png"
done
echo "icons: rendered into data/icons/png"

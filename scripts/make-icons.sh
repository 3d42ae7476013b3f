#!/usr/bin/env bash
# Redraws the committed PNG sizes of the application icon from its SVG.
# Needs rsvg-convert (Debian package librsvg2-bin); run it after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
svg=org.orrery.Orrery.svg
for size in 16 24 32 48 64 128 256 512; do
  mkdir -p "hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" "$svg" -o "hicolor/${size}x${size}/apps/org.orrery.Orrery.png"
done

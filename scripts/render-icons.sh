#!/bin/bash
# Renders the large icon sizes from the scalable picture, after a change to it. The small sizes
# (16, 32, 48) are drawn by hand and stay as they are. Needs rsvg-convert (librsvg2-bin); not
# part of the build, which takes the committed renders.
set -euo pipefail
cd "$(dirname "$0")/../src/res"
for size in 128 256; do
    rsvg-convert --width "$size" --height "$size" brevolta.svg --output "icon$size.png"
done

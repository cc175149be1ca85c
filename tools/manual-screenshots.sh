#!/usr/bin/env bash
# Remakes the pictures of docs/manual.md in docs/manual/: whole-window screenshots from the
# render tool (the demo playing, so the meters move) and crops of the editor's areas.
# Needs the render tool built (bash tools/build.sh veltrane-render); runs under its own Xvfb.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
render="$root/build/cli/veltrane-render"
images="$root/docs/manual"
source "$root/tools/test-env.sh"
start_test_environment 130 199
mkdir -p "$images"

shoot() { "$render" --overwrite --screenshot "$@" > /dev/null; }
shoot "$images/editor.png"
shoot "$images/help-mode.png" --help-target tubeDrive
# The areas are cut from a 150 % window, where their text reads well.
shoot "$scratch/large.png" --scale 150 --expanded
shoot "$scratch/large-saturated.png" --scale 150 --expanded --preset "Saturated"

# Areas in editor units (the window is 1078 units wide, 850 high with row 2 open).
/usr/bin/python3 - "$scratch" "$images" <<'PY'
import sys
from PIL import Image

scratch, images = sys.argv[1], sys.argv[2]
areas = {
    "top-bar": ("large", (0, 0, 1078, 42)),
    "levels": ("large", (0, 42, 1078, 292)),
    "sections": ("large-saturated", (0, 318, 1078, 548)),
    "row-2": ("large-saturated", (0, 548, 1078, 800)),
}
for name, (shot, box) in areas.items():
    picture = Image.open(f"{scratch}/{shot}.png")
    unit = picture.width / 1078
    picture.crop(tuple(round(v * unit) for v in box)).save(f"{images}/{name}.png", optimize=True)
PY
ls -l "$images"

#!/usr/bin/env bash
# Builds the plug-in, installs the VST3 and LV2 bundles for this user and renders the
# embedded demo through the plug-in. Extra arguments go to veltrane-render.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" Veltrane_VST3 Veltrane_LV2 Veltrane_Standalone veltrane-render

artefacts="$root/build/Veltrane_artefacts/Release"
vst3="$artefacts/VST3/KRM-717 Veltrane.vst3"
lv2="$artefacts/LV2/KRM-717 Veltrane.lv2"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/KRM-717 Veltrane.vst3" "$HOME/.lv2/KRM-717 Veltrane.lv2"
cp -r "$vst3" "$HOME/.vst3/"
cp -r "$lv2" "$HOME/.lv2/"

mkdir -p "$root/out"
render="$root/build/cli/veltrane-render"
# The demo is this script's own file, made anew on every run.
"$render" "$root/out/veltrane-demo.wav" --overwrite "$@"

echo
echo "VST3 bundle installed:  $HOME/.vst3/KRM-717 Veltrane.vst3"
echo "LV2 bundle installed:   $HOME/.lv2/KRM-717 Veltrane.lv2"
echo "Standalone app:         $artefacts/Standalone/KRM-717 Veltrane"
echo "Render tool:            $render"
echo "Rendered demo:          $root/out/veltrane-demo.wav"

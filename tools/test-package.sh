#!/usr/bin/env bash
# Builds the Debian package and checks it as a user's machine would see it: lintian finds
# nothing, dpkg installs it into a scratch root (its dependencies checked against this
# machine's packages), every file lands where hosts and menus look, the installed LV2 is
# found by lilv, both installed bundles render audio through the installed render tool, the
# installed standalone app opens its window, and dpkg removes it again. Run by
# tools/run-tests.sh after the build; about 45 s on 2 cores (packing, lintian, three programs).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/tools/test-env.sh"

passes=0 failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { passes=$((passes + 1)); }

deb="$(bash "$root/tools/package.sh" 2> "$scratch/package.log")" || { cat "$scratch/package.log" >&2; exit 1; }

if ! lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" > "$scratch/lintian.log" 2>&1; then
    fail "lintian: $(grep -v '^N:' "$scratch/lintian.log" | grep -v 'root privileges' | tr '\n' ' ')"
else pass; fi

# dpkg's verdict on the dependencies, against the packages installed here (nothing is changed;
# an apt run elsewhere on the machine may hold dpkg's lock for a moment).
dry_run=""
for _ in 1 2 3; do
    if dpkg --no-act --install "$deb" > "$scratch/dry-run.log" 2>&1; then dry_run=ok; break; fi
    grep -q "lock" "$scratch/dry-run.log" || break
    sleep 5
done
if [[ -z "$dry_run" ]]; then
    fail "dpkg --no-act --install: $(tr '\n' ' ' < "$scratch/dry-run.log")"
else pass; fi

# A scratch root of its own has none of the libraries, so its dependency check is left out there.
target="$scratch/root"
mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates"
touch "$target/var/lib/dpkg/status"
dpkg --root="$target" --force-depends --install "$deb" > "$scratch/install.log" 2>&1 \
    || { cat "$scratch/install.log" >&2; exit 1; }
[[ "$(dpkg-query --root="$target" -W -f='${Status}' veltrane)" == "install ok installed" ]] \
    && pass || fail "dpkg does not list veltrane as installed"
dpkg --root="$target" --verify veltrane > "$scratch/verify.log" 2>&1 && pass || fail "dpkg --verify: $(cat "$scratch/verify.log")"

vst3="usr/lib/vst3/KRM-717 Veltrane.vst3"
lv2="usr/lib/lv2/KRM-717 Veltrane.lv2"
doc="usr/share/doc/veltrane"
expected=(
    "$vst3/Contents/x86_64-linux/KRM-717 Veltrane.so"
    "$lv2/manifest.ttl" "$lv2/libKRM-717 Veltrane.so"
    usr/bin/veltrane usr/bin/veltrane-render
    usr/share/applications/veltrane.desktop usr/share/icons/hicolor/scalable/apps/veltrane.svg
    usr/share/man/man1/veltrane.1.gz usr/share/man/man1/veltrane-render.1.gz
    "$doc/copyright" "$doc/changelog.gz" "$doc/manual.html"
)
for file in "${expected[@]}"; do
    [[ -s "$target/$file" ]] && pass || fail "not installed: /$file"
done
for program in veltrane veltrane-render; do
    [[ -x "$target/usr/bin/$program" ]] && pass || fail "/usr/bin/$program is not executable"
done
# Every picture the installed manual shows is installed beside it.
if [[ -f "$target/$doc/manual.html" ]]; then
    while IFS= read -r image; do
        [[ -s "$target/$doc/$image" ]] && pass || fail "manual.html shows $image, which is not installed"
    done < <(grep -o '<img [^>]*src="[^"]*"' "$target/$doc/manual.html" | sed 's/.*src="//; s/"$//')
    # ... and every link within the page has its target.
    while IFS= read -r anchor; do
        grep -q "id=\"$anchor\"" "$target/$doc/manual.html" && pass || fail "manual.html links to #$anchor, which it lacks"
    done < <(grep -o 'href="#[^"]*"' "$target/$doc/manual.html" | sed 's/href="#//; s/"$//' | sort -u)
fi

# A host's scan: lilv finds the plug-in in the installed folder, under its URI.
uri="https://pellucine.com/plugins/krm-717-veltrane"
if LV2_PATH="$target/usr/lib/lv2" lv2info "$uri" > "$scratch/lv2info.log" 2>&1; then
    grep -q "Name: *KRM-717 Veltrane" "$scratch/lv2info.log" && pass || fail "lv2info shows no plug-in name"
    { grep -q "Bundle: *file://$target/$lv2" "$scratch/lv2info.log" \
        || grep -q "Bundle: *file://${target// /%20}/${lv2// /%20}" "$scratch/lv2info.log"; } && pass \
        || fail "lv2info found the plug-in outside the installed folder: $(grep Bundle "$scratch/lv2info.log")"
else
    fail "lv2info does not find $uri in the installed folder: $(tr '\n' ' ' < "$scratch/lv2info.log")"
fi

# Both installed bundles, loaded the way a host loads them, process a short tone through the
# installed render tool: as long as the input, and not silent.
/usr/bin/python3 - "$scratch/tone.wav" <<'PY'
import math, struct, sys, wave
rate, frames = 48000, 24000
with wave.open(sys.argv[1], "wb") as f:
    f.setnchannels(2); f.setsampwidth(2); f.setframerate(rate)
    f.writeframes(b"".join(struct.pack("<hh", s, s) for s in
        (int(8000 * math.sin(2 * math.pi * 220 * i / rate)) for i in range(frames))))
PY
for bundle in "$vst3" "$lv2"; do
    out="$scratch/out-$(basename "${bundle##*.}").wav"
    if "$target/usr/bin/veltrane-render" "$scratch/tone.wav" "$out" --plugin "$target/$bundle" \
            --set tubeBypass=off > "$scratch/render.log" 2>&1; then
        /usr/bin/python3 - "$out" <<'PY' && pass || fail "$bundle: $(cat "$scratch/render.log")"
import sys, wave
with wave.open(sys.argv[1]) as f:
    frames, width, data = f.getnframes(), f.getsampwidth(), f.readframes(f.getnframes())
if frames < 24000:
    sys.exit(f"rendered {frames} frames of the input's 24000")
peak = max(abs(int.from_bytes(data[i:i + width], "little", signed=True)) for i in range(0, len(data), width))
if peak < 2 ** (8 * width - 1) // 100:
    sys.exit(f"the render is silent (peak {peak})")
PY
    else
        fail "the installed render tool cannot render through /$bundle: $(tr '\n' ' ' < "$scratch/render.log")"
    fi
done

# The installed standalone app starts and opens its window.
start_test_environment 130 199
"$target/usr/bin/veltrane" > "$scratch/standalone.log" 2>&1 &
standalone=$!
opened=""
for _ in $(seq 100); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"KRM-717 Veltrane"'; then opened=yes; break; fi
    kill -0 "$standalone" 2>/dev/null || break
    sleep 0.1
done
[[ -n "$opened" ]] && pass || fail "the installed standalone app opened no window: $(tr '\n' ' ' < "$scratch/standalone.log")"
kill "$standalone" 2>/dev/null || true
wait "$standalone" 2>/dev/null || true

dpkg --root="$target" --remove veltrane > "$scratch/remove.log" 2>&1 && pass || fail "dpkg --remove: $(cat "$scratch/remove.log")"
for file in "${expected[@]}"; do
    [[ ! -e "$target/$file" ]] && pass || fail "left behind after removal: /$file"
done

echo "package: $passes passed, $failures failed"
(( failures == 0 ))

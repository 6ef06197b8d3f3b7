#!/usr/bin/env bash
# A start clears what saves killed between their temporary and its rename
# left behind (a preset, a factory copy, a pad, the preferences, a session
# lock), keeps a file that only looks alike, and writes again a factory
# preset a power cut left cut short. Runs the real program headless twice:
# once to install the factory presets, once over the left-overs.
set -u
exe="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work/config" "$work/docs" "$work/tmp"
start() {
  env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=SDL_VIDEODRIVER HOME="$work" XDG_CONFIG_HOME="$work/config" \
    XDG_DOCUMENTS_DIR="$work/docs" TMPDIR="$work/tmp" "$exe" --no-io --screenshot "$work/shot.png" >"$work/out.txt" 2>&1
}
start || { echo "first start failed"; cat "$work/out.txt"; exit 1; }
root="$work/docs/Corvalith"
factory="$(ls "$root/Presets/Factory Arp/"*.vxwp | head -1)"
[ -f "$factory" ] || { echo "no factory preset installed"; exit 1; }
cp "$factory" "$work/whole.vxwp"
head -c $(( $(stat -c %s "$factory") / 2 )) "$work/whole.vxwp" >"$factory"
mkdir -p "$root/Exports/Pads" "$root/Sessions"
left=("$root/Presets/Lead.vxwp.tmp.aB3dE6gH" "$root/Presets/Factory Arp/Sub.vxwp.tmp.k2k2k2k2"
  "$root/Exports/Pads/Pad 1.wav.tmp.ZZZZZZZZ" "$root/preferences.cfg.tmp.abcdefgh"
  "$root/Sessions/vx_1.lock.tmp.Q1w2E3r4")
for f in "${left[@]}" "$root/Presets/notes.tmp.kept"; do
  echo "left over" >"$f"
  touch -d "1 minute ago" "$f"
done
start || { echo "second start failed"; cat "$work/out.txt"; exit 1; }
fail=0
for f in "${left[@]}"; do
  [ -e "$f" ] && { echo "left after a start: $f"; fail=1; }
done
[ -e "$root/Presets/notes.tmp.kept" ] || { echo "a file that only looks like a temporary went"; fail=1; }
cmp -s "$factory" "$work/whole.vxwp" || { echo "the factory preset cut short was not written again"; fail=1; }
exit $fail

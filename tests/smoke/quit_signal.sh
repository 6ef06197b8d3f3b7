#!/usr/bin/env bash
# Starts the real program and ends it with SIGTERM, SIGINT and SIGHUP, as a
# logout, a service manager or Ctrl+C in its terminal would: each run must
# end with status 0 within a few seconds and leave no session lock behind.
# Runs without a display and, where Xvfb is installed, with a window too.
set -u
exe="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work"
fail=0

run_case() { # display-label signal
  local label="$1" sig="$2" home="$work/$1-$2"
  mkdir -p "$home/config" "$home/docs" "$home/tmp"
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DOCUMENTS_DIR="$home/docs" TMPDIR="$home/tmp" \
    env --default-signal=INT,HUP "$exe" --no-io >"$home/out.txt" 2>&1 &
  local pid=$!
  local sessions="$home/docs/Corvalith/Sessions"
  for _ in $(seq 1 300); do
    compgen -G "$sessions/vx_*.lock" >/dev/null && break
    sleep 0.1
  done
  if ! compgen -G "$sessions/vx_*.lock" >/dev/null; then
    echo "$label $sig: no session lock after 30 s"; kill -KILL $pid 2>/dev/null; fail=1; return
  fi
  sleep 0.5
  kill -"$sig" $pid
  local status=""
  for _ in $(seq 1 100); do
    if ! kill -0 $pid 2>/dev/null; then wait $pid; status=$?; break; fi
    sleep 0.1
  done
  if [ -z "$status" ]; then
    echo "$label $sig: still running 10 s after the signal"; kill -KILL $pid; wait $pid; fail=1; return
  fi
  if [ "$status" != 0 ]; then echo "$label $sig: exit status $status"; cat "$home/out.txt"; fail=1; fi
  if compgen -G "$sessions/vx_*.lock" >/dev/null; then echo "$label $sig: session lock left behind"; fail=1; fi
}

(
  unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER
  for sig in TERM INT HUP; do run_case headless $sig; done
  exit $fail
) || fail=1

if command -v Xvfb >/dev/null 2>&1; then
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  if [ -s "$work/display" ]; then
    (
      export DISPLAY=":$(head -n1 "$work/display")"
      unset WAYLAND_DISPLAY SDL_VIDEODRIVER
      for sig in TERM INT; do run_case window $sig; done
      exit $fail
    ) || fail=1
  else
    echo "Xvfb did not start; the window cases were not run"
  fi
  kill $xvfb 2>/dev/null
  wait $xvfb 2>/dev/null
fi
exit $fail

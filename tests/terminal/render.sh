#!/usr/bin/env bash
# Runs screencheck in a real terminal (a detached tmux session) and checks
# that every cell the terminal shows - glyph, colours, bright and blink - is
# what the program's video memory held at exit; the same in monochrome
# (NO_COLOR). (TERM=dumb gets the transcript instead, as a pipe does: see
# the sysop-terminal end-to-end tests.) Also checks that the screen stays after exit with
# the shell prompt below it (no alternate screen).
# Usage: bash render.sh <dir-of-binaries>
set -euo pipefail
source "$(dirname "$0")/tmux_harness.bash"
harness_start render "the terminal renderer was not checked" "$@"
here="$(cd "$(dirname "$0")" && pwd)"

# run NAME MODE [ENV...]: screencheck in an 80x30 pane, then a stand-in for
# the shell prompt; capture when it is there.
run() {
  local name="$1" mode="$2"
  shift 2
  local done="$work/$name.done"
  tmux -L "$socket" new-session -d -s "$name" -x 80 -y 30 \
    "env $* '$bin/screencheck' --dump '$work/$name.bin'; echo \$? >'$work/$name.status'; printf 'PROMPT> '; touch '$done'; sleep 60"
  for _ in $(seq 1 100); do
    [ -f "$done" ] && break
    sleep 0.1
  done
  if [ ! -f "$done" ]; then
    echo "render.sh: $name: screencheck did not finish"
    return 1
  fi
  sleep 0.2  # let tmux take in the last bytes
  tmux -L "$socket" capture-pane -p -e -N -t "$name" >"$work/$name.capture"
  if [ "$(cat "$work/$name.status")" != 0 ]; then
    echo "render.sh: $name: screencheck failed"
    return 1
  fi
  if ! perl "$here/screen_compare.pl" "$work/$name.bin" "$work/$name.capture" "$mode"; then
    echo "render.sh: $name: the terminal does not show the video memory"
    return 1
  fi
  # Row 26 of the pane: the prompt, right below the screen that stayed.
  local prompt
  prompt="$(sed -n 26p "$work/$name.capture" | sed 's/\x1b\[[0-9;]*m//g')"
  case "$prompt" in
    "PROMPT> "*) ;;
    *) echo "render.sh: $name: the prompt is not right below the screen: '$prompt'"; return 1 ;;
  esac
  echo "render.sh: $name: ok"
}

status=0
run colour colour TERM=xterm-256color || status=1
run nocolor mono TERM=xterm-256color NO_COLOR=1 || status=1
exit $status

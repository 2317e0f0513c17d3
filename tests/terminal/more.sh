#!/usr/bin/env bash
# The More prompt of a door run in a real terminal (tmux). The program's own
# output never fills a page (a door run prints about fourteen lines and the
# page holds twenty-one), so the prompt is asked for by the board's text: the
# busy notice of the prompt file carries @MORE@, and another node holds a
# record. The run stops at the More prompt, stays there after the record is
# free, and goes on only when a key is typed; its files are those of a run
# that never stopped.
# Usage: bash more.sh <dir-of-binaries>
set -euo pipefail
source "$(dirname "$0")/tmux_harness.bash"
harness_start more "the More prompt was not checked" "$@"
pane() { t capture-pane -p -t job | sed 's/ *$//'; }
# The screen as one text: a prompt that runs over the end of a row is found.
flat() { pane | tr -d '\n'; }

wait_for_text() {  # wait_for_text TEXT
  for _ in $(seq 1 100); do
    flat | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}

"$bin/mkboard" "$work/board" --users 200 --retry-seconds 60 --caller local >/dev/null
harness_twin --users 200 --retry-seconds 60 --caller local

# Prompt 356, the busy notice: colour 3, the text padded to 79 with blanks.
notice="A file is busy.@MORE@"
printf '3%-79s' "$notice" | dd of="$work/board/VLDTEXT" bs=80 seek=356 conv=notrunc status=none

harness_hold board 120

status=0
t new-session -d -s job -x 80 -y 30 \
  "cd '$work/board' && VLDDOOR='3 7 /O' TERM=xterm-256color '$bin/transfix'; echo \$? >'$work/rc'; sleep 60"
if ! wait_for_text "(H)elp, More [Y,n,ns]?"; then
  echo "more.sh: no More prompt while the record is held:"
  pane | head -12
  exit 1
fi
# The record comes free; the prompt still waits for its answer.
touch "$work/release-board"
wait "$node" 2>/dev/null || true
node=""
sleep 1.5
[ ! -f "$work/rc" ] || { echo "more.sh: the run ended without an answer"; exit 1; }
flat | grep -qF "(H)elp, More [Y,n,ns]?" || { echo "more.sh: the More prompt went away by itself"; status=1; }

# A refused key changes nothing; Enter answers.
t send-keys -t job x
sleep 0.3
[ ! -f "$work/rc" ] || { echo "more.sh: a refused key ended the prompt"; exit 1; }
t send-keys -t job Enter
for _ in $(seq 1 100); do
  [ -f "$work/rc" ] && break
  sleep 0.1
done
[ -f "$work/rc" ] || { echo "more.sh: the run did not go on after Enter"; pane | head -12; exit 1; }
[ "$(cat "$work/rc")" = 0 ] || { echo "more.sh: exit status $(cat "$work/rc")"; status=1; }
flat | grep -qF "(H)elp, More" && { echo "more.sh: the answered prompt is still shown"; status=1; }
pane | grep -qF "Returning to Board..." || { echo "more.sh: the run's last line is missing"; status=1; }
for f in USERS USERS.INF; do
  cmp -s "$work/board/$f" "$work/twin/$f" || { echo "more.sh: $f differs from a run that never stopped"; status=1; }
done
[ "$status" = 0 ] && echo "more.sh: ok"
exit "$status"

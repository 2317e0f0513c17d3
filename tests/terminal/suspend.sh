#!/usr/bin/env bash
# Ctrl-Z in a real terminal (tmux) while transfix waits for a record that
# another node holds: the job stops and the shell has its terminal back in
# its normal modes (icanon, echo); fg takes it again, the screen is drawn
# anew over what the shell left, and once the lock goes the copy completes
# with the files of a run that never stopped.
# Usage: bash suspend.sh <dir-of-binaries>
set -euo pipefail
source "$(dirname "$0")/tmux_harness.bash"
harness_start suspend "suspending was not checked" "$@"
row() { t capture-pane -p -t job | sed -n "$1p" | sed 's/ *$//'; }

wait_for_row() {  # wait_for_row N TEXT-PREFIX
  for _ in $(seq 1 100); do
    case "$(row "$1")" in "$2"*) return 0 ;; esac
    sleep 0.1
  done
  return 1
}

"$bin/mkboard" "$work/board" --users 200 --retry-seconds 60 >/dev/null
harness_twin --users 200 --retry-seconds 60

harness_hold board 120

status=0
t new-session -d -s job -x 80 -y 30 "env PS1='$ ' TERM=xterm-256color bash --norc --noprofile --noediting -i"
sleep 0.3
tty="$(t display -p -t job '#{pane_tty}')"
# The program is the job's only process, as when a sysop starts it by hand:
# a second process in the job would stop at once and let the shell take the
# terminal while the program is still giving it back. The status is noted by
# the shell once `fg` has waited for the job.
t send-keys -t job "cd '$work/board'; '$bin/transfix' 3 7 /O" Enter
# The screen: header row 5, the counter stopped before record 120 and the
# busy prompt after it.
if ! wait_for_row 5 "There are a total of 200 users.  Processing each record (119)   A file is busy."; then
  echo "suspend.sh: the copy is not waiting for record 120:"
  t capture-pane -p -t job | head -8
  exit 1
fi
stty -F "$tty" -a | tr ' ' '\n' | grep -qx -- '-icanon' || { echo "suspend.sh: the program has not taken the terminal"; exit 1; }

t send-keys -t job C-z
sleep 0.5
modes="$(stty -F "$tty" -a | tr ' ;' '\n\n')"
if ! grep -qx icanon <<<"$modes" || ! grep -qx echo <<<"$modes"; then
  echo "suspend.sh: after Ctrl-Z the terminal is not in its normal modes"
  status=1
fi
t send-keys -t job "stty -a | grep -o -- '-*icanon' >'$work/shell-modes'; printf '\\033[H\\033[2J'" Enter
sleep 0.3
[ "$(cat "$work/shell-modes" 2>/dev/null)" = icanon ] || { echo "suspend.sh: the shell does not see icanon"; status=1; }
[ -z "$(row 5)" ] || { echo "suspend.sh: the shell's clear did not happen"; status=1; }
[ ! -f "$work/board/rc.txt" ] || { echo "suspend.sh: the program ended instead of stopping"; exit 1; }

t send-keys -t job 'fg; echo "rc=$?" >rc.txt' Enter
if ! wait_for_row 5 "There are a total of 200 users.  Processing each record (119)   A file is busy."; then
  echo "suspend.sh: the screen is not drawn again after fg:"
  t capture-pane -p -t job | head -8
  status=1
fi
stty -F "$tty" -a | tr ' ' '\n' | grep -qx -- '-icanon' || { echo "suspend.sh: the terminal is not taken again after fg"; status=1; }

touch "$work/release-board"
for _ in $(seq 1 150); do
  [ -s "$work/board/rc.txt" ] && break
  sleep 0.1
done
if [ "$(cat "$work/board/rc.txt" 2>/dev/null)" != "rc=0" ]; then
  echo "suspend.sh: the run did not complete: '$(cat "$work/board/rc.txt" 2>/dev/null)'"
  exit 1
fi
for f in USERS USERS.INF; do
  cmp -s "$work/twin/$f" "$work/board/$f" || { echo "suspend.sh: $f differs from a run that never stopped"; status=1; }
done
modes="$(stty -F "$tty" -a | tr ' ;' '\n\n')"
grep -qx icanon <<<"$modes" || { echo "suspend.sh: the terminal is not given back at the end"; status=1; }

[ $status = 0 ] && echo "suspend.sh: ok"
exit $status

#!/usr/bin/env bash
# The sysop's shell of a door that has no controlling terminal, as when a
# daemon starts it, with a terminal (a pseudo-terminal relayed to tmux) on
# its standard input: F5's shell has job control all the same (bash says nothing of a
# terminal process group, its monitor mode is on, a job put in the
# background is listed), and after `exit` the copy completes with status 0.
# Usage: bash shell_without_tty.sh <dir-of-binaries>
set -euo pipefail
source "$(dirname "$0")/tmux_harness.bash"
harness_start shell_without_tty "the shell without a controlling terminal was not tried" "$@" -- socat bash
pane() { t capture-pane -p -t job -S -40 | sed 's/ *$//'; }

"$bin/mkboard" "$work/board" --users 200 --retry-seconds 60 >/dev/null
harness_hold board 120
status=0
fail() { echo "shell_without_tty.sh: $*"; status=1; }

# The door in a session of its own without a controlling terminal, its
# standard input, output and error a pseudo-terminal of socat's that is no
# session's controlling terminal, as a daemon would hand it; socat relays it
# to the pane. The command processor is bash without start-up files.
mkdir "$work/home"
printf "PS1='shell\$ '\n" >"$work/rc.bash"
printf '#!/bin/bash\nexec bash --noprofile --rcfile %s/rc.bash -i\n' "$work" >"$work/shell"
chmod +x "$work/shell"
printf '#!/bin/sh\nstty rows 30 cols 80\n"$@"\necho "rc=$?" >"%s/rc"\n' "$work" >"$work/door"
t new-session -d -s job -x 80 -y 30 \
  "cd '$work/board' && env HOME='$work/home' TERM=xterm-256color COMSPEC='$work/shell' \
     socat -,raw,echo=0 EXEC:'sh $work/door $bin/transfix 3 7 /O',pty,setsid,stderr; sleep 60"
harness_wait_for job "A file is busy." || { echo "shell_without_tty.sh: the copy did not wait"; pane; exit 1; }
# The door has no controlling terminal.
wrapper="$(pgrep -f -n -- "sh $work/door" || true)"
door="$([ -n "$wrapper" ] && ps -o pid= --ppid "$wrapper" | tr -d ' ' | head -1 || true)"
[ -n "$door" ] || { echo "shell_without_tty.sh: the door is not running"; exit 1; }
[ "$(ps -o tty= -p "$door" | tr -d ' ')" = "?" ] || fail "the door has a controlling terminal: $(ps -o tty= -p "$door")"

t send-keys -t job F5
harness_wait_for job 'shell$' || { echo "shell_without_tty.sh: F5 gave no shell prompt"; pane; exit 1; }
t send-keys -t job 'case $- in *m*) echo "monitor=on";; *) echo "monitor=off";; esac; sleep 30 & jobs' Enter
harness_wait_for job "monitor=" || fail "the shell did not answer"
sleep 0.3
screen="$(pane)"
grep -qx "monitor=on" <<<"$screen" || fail "the shell has no job control"
grep -qE '^\[1\]\+ +Running +sleep 30' <<<"$screen" || fail "the background job is not listed"
if grep -qiE "cannot set terminal process group|no job control" <<<"$screen"; then
  fail "the shell complains of its terminal"
fi
[ $status = 0 ] || echo "$screen"
t send-keys -t job 'kill %1; exit' Enter

touch "$work/release-board"
for _ in $(seq 1 150); do [ -s "$work/rc" ] && break; sleep 0.1; done
[ "$(cat "$work/rc" 2>/dev/null)" = "rc=0" ] || { fail "the run did not complete: '$(cat "$work/rc" 2>/dev/null)'"; pane; }

[ $status = 0 ] && echo "shell_without_tty.sh: ok"
exit $status

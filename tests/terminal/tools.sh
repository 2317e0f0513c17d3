#!/usr/bin/env bash
# The sysop's tools in a real terminal (tmux): they never take it. What the
# shell showed before stays on the screen, the results follow it as plain
# lines, a failure of the user files is one line "flagtable: ... Read Open (...)",
# and the shell gets its terminal back in its normal modes (icanon, echo).
# Usage: bash tools.sh <dir-of-binaries>
set -euo pipefail
source "$(dirname "$0")/tmux_harness.bash"
harness_start tools "the tools in a terminal were not checked" "$@"

"$bin/mkboard" "$work/board" --users 3 --conferences 5 >/dev/null

t new-session -d -s job -x 80 -y 30 "env PS1='$ ' TERM=xterm-256color bash --norc --noprofile --noediting -i"
sleep 0.3
tty="$(t display -p -t job '#{pane_tty}')"
t send-keys -t job "echo before the tools" Enter
harness_wait_for job "before the tools" || { echo "tools.sh: the shell did not start"; exit 1; }
t send-keys -t job "'$bin/flagtable' '$work/board' --conf 1; '$bin/conferences' '$work/board'; echo listed \$?" Enter
if ! harness_wait_for job "listed 0"; then
  echo "tools.sh: the tools did not end well:"
  t capture-pane -p -t job
  exit 1
fi
rm "$work/board/USERS.INF"
t send-keys -t job "'$bin/flagtable' '$work/board' --conf 1; echo failed \$?" Enter
if ! harness_wait_for job "failed 1"; then
  echo "tools.sh: flagtable without USERS.INF did not end with status 1:"
  t capture-pane -p -t job
  exit 1
fi

screen="$(t capture-pane -p -t job | sed 's/ *$//')"
status=0
expect_line() {  # expect_line TEXT: a whole line of the screen
  if ! grep -qxF -- "$1" <<<"$screen"; then
    echo "tools.sh: no line \"$1\" on the screen"
    status=1
  fi
}
expect_line '$ echo before the tools'
expect_line 'before the tools'
expect_line ' Conf  Name            Flags     @22     @24  Messages'
# The failure line goes on with the path and the reason (it may wrap).
if ! grep -q -- "^flagtable: USERS.INF Read Open (" <<<"$screen"; then
  echo "tools.sh: no line \"flagtable: USERS.INF Read Open (...\" on the screen"
  status=1
fi
# Nothing of the program's screen: no status lines, no drawn window.
if [ "$(head -1 <<<"$screen")" != '$ echo before the tools' ]; then
  echo "tools.sh: the screen was drawn over; it begins with: $(head -1 <<<"$screen")"
  status=1
fi
modes="$(stty -a -F "$tty" 2>/dev/null || true)"
if ! grep -qw icanon <<<"$modes" || grep -qw -- -icanon <<<"$modes" || grep -qw -- -echo <<<"$modes"; then
  echo "tools.sh: the terminal is not in its normal modes: $modes"
  status=1
fi
if [ $status -ne 0 ]; then
  t capture-pane -p -t job
  exit 1
fi
echo "tools.sh: ok"

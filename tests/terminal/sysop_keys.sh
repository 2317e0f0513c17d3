#!/usr/bin/env bash
# The sysop's keys in a real terminal (tmux) while transfix waits for a
# record that another node holds: Alt-H three times cycles the status lines
# from the call (3) to the help lines (2), the caller's details (5) and the
# counters (4); F9 blanks the screen and writes " 0" into VELDARA.SYS as the
# local display, F9 again shows the screen as it was and writes "-1" back;
# once the lock goes the copy completes as a run that was never touched.
# Usage: bash sysop_keys.sh <dir-of-binaries>
set -euo pipefail
source "$(dirname "$0")/tmux_harness.bash"
harness_start sysop_keys "the sysop's keys were not checked" "$@"
row() { t capture-pane -p -t job | sed -n "$1p" | sed 's/ *$//'; }
screen() { t capture-pane -p -t job | sed -n 1,25p | sed 's/ *$//'; }

wait_for_row() {  # wait_for_row N TEXT-PREFIX
  for _ in $(seq 1 100); do
    case "$(row "$1")" in "$2"*) return 0 ;; esac
    sleep 0.1
  done
  return 1
}
wait_for_blank() {
  for _ in $(seq 1 100); do
    [ -z "$(screen | tr -d '\n ')" ] && return 0
    sleep 0.1
  done
  return 1
}
# The local display flag of the node file: its first two bytes.
display_flag() { head -c 2 "$work/board/VELDARA.SYS"; }

"$bin/mkboard" "$work/board" --users 200 --retry-seconds 60 --caller local >/dev/null
harness_twin --users 200 --retry-seconds 60 --caller local
# Prompt 354 as the status line shows it: @BOARDNAME@ is the board's name.
board_name="$(sed -n 94p "$work/board/VELDARA.DAT" | tr -d '\r')"
help_line="  $(dd if="$work/board/VLDTEXT" bs=80 skip=354 count=1 2>/dev/null | cut -c2- | sed 's/ *$//' |
  sed "s/@BOARDNAME@/$board_name/")"

harness_hold board 120

status=0
t new-session -d -s job -x 80 -y 30 "env PS1='$ ' TERM=xterm-256color bash --norc --noprofile --noediting -i"
sleep 0.3
t send-keys -t job "cd '$work/board'; '$bin/transfix' 3 7 /O; echo \"rc=\$?\" >rc.txt" Enter
busy="There are a total of 200 users.  Processing each record (119)   A file is busy."
if ! wait_for_row 5 "$busy"; then
  echo "sysop_keys.sh: the copy is not waiting for record 120:"
  t capture-pane -p -t job | head -8
  exit 1
fi
wait_for_row 24 "  (Local)" || { echo "sysop_keys.sh: status mode 3 is not shown: '$(row 24)'"; status=1; }
# Past the second after the busy prompt (the wait before its report), into
# the retries of the long wait.
sleep 2

# Alt-H: 3 -> 2 -> 5 -> 4, each drawn while the record is still waited for.
t send-keys -t job M-h
wait_for_row 24 "$help_line" || { echo "sysop_keys.sh: Alt-H did not show the help lines: '$(row 24)'"; status=1; }
t send-keys -t job M-h
for _ in $(seq 1 100); do
  case "$(row 24)" in *"E/D:"*"P/W:"*) break ;; esac
  sleep 0.1
done
case "$(row 24)" in *"E/D:"*"P/W:"*) ;; *) echo "sysop_keys.sh: Alt-H did not show the caller's details: '$(row 24)'"; status=1 ;; esac
case "$(row 25)" in "  C1: "*) ;; *) echo "sysop_keys.sh: the details' bottom line is '$(row 25)'"; status=1 ;; esac
t send-keys -t job M-h
wait_for_row 24 "  Msgs Left:" || { echo "sysop_keys.sh: Alt-H did not show the counters: '$(row 24)'"; status=1; }
wait_for_row 25 "  Msgs Read:" || { echo "sysop_keys.sh: the counters' bottom line is '$(row 25)'"; status=1; }
[ "$(row 5)" = "$busy" ] || { echo "sysop_keys.sh: the wait is over already: '$(row 5)'"; status=1; }
[ ! -f "$work/board/rc.txt" ] || { echo "sysop_keys.sh: the program ended during the keys"; exit 1; }

# F9: blanked, the node file says so; F9: shown again as it was.
[ "$(display_flag)" = "-1" ] || { echo "sysop_keys.sh: VELDARA.SYS starts '$(display_flag)' before F9"; status=1; }
before="$(screen)"
t send-keys -t job F9
wait_for_blank || { echo "sysop_keys.sh: F9 did not blank the screen:"; screen | head -6; status=1; }
for _ in $(seq 1 50); do [ "$(display_flag)" = " 0" ] && break; sleep 0.1; done
[ "$(display_flag)" = " 0" ] || { echo "sysop_keys.sh: VELDARA.SYS starts '$(display_flag)' while blanked"; status=1; }
cp "$work/board/VELDARA.SYS" "$work/blanked.sys"
t send-keys -t job F9
wait_for_row 5 "$busy" || { echo "sysop_keys.sh: F9 did not show the screen again:"; screen | head -6; status=1; }
for _ in $(seq 1 50); do [ "$(display_flag)" = "-1" ] && break; sleep 0.1; done
[ "$(display_flag)" = "-1" ] || { echo "sysop_keys.sh: VELDARA.SYS starts '$(display_flag)' when shown again"; status=1; }
[ "$(screen)" = "$before" ] || { echo "sysop_keys.sh: the screen shown again differs:"; diff <(echo "$before") <(screen) | head; status=1; }
# Only the display flag differs between the two writes (the minutes left,
# offset 109, may have gone down meanwhile).
if ! cmp -s <(tail -c +3 "$work/blanked.sys" | head -c 106) <(tail -c +3 "$work/board/VELDARA.SYS" | head -c 106) ||
   ! cmp -s <(tail -c +112 "$work/blanked.sys") <(tail -c +112 "$work/board/VELDARA.SYS"); then
  echo "sysop_keys.sh: VELDARA.SYS changed beyond the display flag between the two F9s"
  status=1
fi
[ "$(stat -c %s "$work/board/VELDARA.SYS")" = 144 ] || { echo "sysop_keys.sh: VELDARA.SYS is not 144 bytes"; status=1; }

touch "$work/release-board"
for _ in $(seq 1 150); do
  [ -s "$work/board/rc.txt" ] && break
  sleep 0.1
done
if [ "$(cat "$work/board/rc.txt" 2>/dev/null)" != "rc=0" ]; then
  echo "sysop_keys.sh: the run did not complete: '$(cat "$work/board/rc.txt" 2>/dev/null)'"
  t capture-pane -p -t job | head -12
  exit 1
fi
for f in USERS USERS.INF; do
  cmp -s "$work/twin/$f" "$work/board/$f" || { echo "sysop_keys.sh: $f differs from a run without the keys"; status=1; }
done

[ $status = 0 ] && echo "sysop_keys.sh: ok"
exit $status

# Sourced by the install and package checks. CopyCheck BIN_DIR WORK_DIR runs
# the installed transfix-mkboard, transfix and transfix-flagtable from
# BIN_DIR on a fresh sample board in WORK_DIR and checks the job was done:
# status 0, backups equal to the files as they were, and for every user
# flags C, D and E of conference 7 equal those of 3 while flags A and B and
# the message pointers are kept. Then transfix-conferences lists the board's
# conferences, and transfix-restoreflags puts conference 7 back from the
# backups, which leaves the user files as they were before the copy.

Fail() { echo "FAIL: $*" >&2; exit 1; }

CopyCheck() {
  local bin=$1 work=$2 board
  board=$work/board
  "$bin/transfix-mkboard" "$board" --seed 11 --users 40 --conferences 12 >/dev/null \
    || Fail "$bin/transfix-mkboard did not write a board"
  cp "$board/USERS" "$work/USERS.before"
  cp "$board/USERS.INF" "$work/USERS.INF.before"
  "$bin/transfix-flagtable" "$board" --conf 3 --conf 7 >"$work/before.txt" \
    || Fail "$bin/transfix-flagtable failed before the copy"

  local status=0
  (cd "$board" && "$bin/transfix" 3 7 </dev/null >"$work/transcript.txt" 2>&1) || status=$?
  [ "$status" -eq 0 ] || { cat "$work/transcript.txt" >&2; Fail "$bin/transfix 3 7 ended with $status"; }
  grep -qx 'Returning to Board...' "$work/transcript.txt" || Fail "no 'Returning to Board...' in the transcript"
  cmp -s "$work/USERS.before" "$board/USERS.0" || Fail "USERS.0 is not the USERS of before the copy"
  cmp -s "$work/USERS.INF.before" "$board/USERS.0NF" || Fail "USERS.0NF is not the USERS.INF of before"
  cmp -s "$work/USERS.before" "$board/USERS" && Fail "USERS was not changed"

  "$bin/transfix-flagtable" "$board" --conf 3 --conf 7 >"$work/after.txt" \
    || Fail "$bin/transfix-flagtable failed after the copy"
  # Table rows: number, name words, then flags and pointer of 3, of 7.
  paste -d'|' "$work/before.txt" "$work/after.txt" | awk -F'|' '
    NR <= 2 { next }
    {
      nb = split($1, b, " "); na = split($2, a, " ")
      bf3 = b[nb-3]; bp3 = b[nb-2]; bf7 = b[nb-1]; bp7 = b[nb]
      af3 = a[na-3]; ap3 = a[na-2]; af7 = a[na-1]; ap7 = a[na]
      want = substr(bf7, 1, 2) substr(bf3, 3, 3)
      if (af3 != bf3 || ap3 != bp3) { print "user " b[1] ": conference 3 changed"; bad = 1 }
      if (af7 != want) { print "user " b[1] ": conference 7 is " af7 ", wanted " want; bad = 1 }
      if (ap7 != bp7) { print "user " b[1] ": pointer of 7 changed"; bad = 1 }
      if (substr(bf7, 3, 3) != substr(bf3, 3, 3)) differed = 1
      users++
    }
    END {
      if (users == 0) { print "no user rows in the tables"; bad = 1 }
      if (!differed) { print "the sample board gives the copy nothing to change"; bad = 1 }
      exit bad
    }' >&2 || Fail "the flags after the copy are not what it should have made"

  "$bin/transfix-conferences" "$board" >"$work/conferences.txt" \
    || Fail "$bin/transfix-conferences failed"
  [ "$(awk 'NR > 1 { print $1 }' "$work/conferences.txt" | tr '\n' ' ')" = "$(seq -s ' ' 0 11) " ] \
    || Fail "transfix-conferences did not list conferences 0 to 11"

  "$bin/transfix-restoreflags" "$board" --backup 0 --conf 7 >"$work/restore.txt" \
    || Fail "$bin/transfix-restoreflags failed"
  grep -qx 'Conference 7 from backup set 0: 40 records looked at' "$work/restore.txt" \
    || Fail "transfix-restoreflags did not look at the 40 records"
  cmp -s "$work/USERS.before" "$board/USERS" || Fail "USERS is not as before the copy after transfix-restoreflags"
  cmp -s "$work/USERS.INF.before" "$board/USERS.INF" || Fail "USERS.INF is not as before the copy after transfix-restoreflags"
}

#!/usr/bin/env bash
# Every manual page renders without a warning: groff with all warnings on,
# man -l as a reader would run it, and mandoc's lint when mandoc is there.
# The pages point at one another: every page that one names is there, and
# transfix(1)'s SEE ALSO names every other page.
# Usage: check_manpages.sh MAN_DIR
set -uo pipefail
dir=${1:?man dir}
pages=("$dir"/*.1)
[ -f "${pages[0]}" ] || { echo "FAIL: no pages in $dir" >&2; exit 1; }
bad=0
Check() {  # label command...
  local label=$1 out
  shift
  if ! out=$("$@" 2>&1 >/dev/null) || [ -n "$out" ]; then
    echo "FAIL: $label" >&2
    [ -z "$out" ] || echo "$out" >&2
    bad=1
  fi
}
for page in "${pages[@]}"; do
  name=$(basename "$page")
  Check "groff -ww -z -man $name" groff -ww -z -man "$page"
  if command -v man >/dev/null; then
    Check "man -l $name" env MANWIDTH=80 man --warnings=w -l "$page"
  fi
  if command -v mandoc >/dev/null; then
    Check "mandoc -T lint $name" sh -c 'mandoc -T lint "$1" >&2' mandoc "$page"
  else
    echo "note: mandoc is not installed; its lint was not run" >&2
  fi
  # The page's title is the installed command it describes.
  title=$(sed -n 's/^\.TH \([^ ]*\) 1 .*/\1/p' "$page")
  want=$(echo "${name%.1}" | tr 'a-z' 'A-Z')
  [ "$title" = "$want" ] || { echo "FAIL: $name has title '$title', not $want" >&2; bad=1; }
  for ref in $(sed -n 's/^\.BR \(transfix[^ ]*\) (1).*/\1/p' "$page" | sed 's/\\-/-/g' | sort -u); do
    [ -f "$dir/$ref.1" ] || { echo "FAIL: $name names $ref(1), which has no page" >&2; bad=1; }
  done
done
see_also=$(sed -n '/^\.SH SEE ALSO/,/^\.SH/p' "$dir/transfix.1" | sed 's/\\-/-/g')
for page in "${pages[@]}"; do
  name=$(basename "$page" .1)
  [ "$name" = transfix ] || grep -q "^\.BR $name (1)" <<<"$see_also" \
    || { echo "FAIL: transfix(1)'s SEE ALSO does not name $name(1)" >&2; bad=1; }
done
[ "$bad" -eq 0 ] && echo "man pages: ${#pages[@]} pages render cleanly"
exit "$bad"

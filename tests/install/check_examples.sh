#!/usr/bin/env bash
# Each manual page against its installed tool: the options the page lists
# are those of the tool's --help, the synopsis names only listed options,
# the exit statuses of the page are those of --help, and every example of
# the page runs, as a sysop would type it, on sample boards laid out where
# the examples put them (/srv/bbs, /srv/bbs/c/bbs, /tmp/board below a
# temporary root), each with status 0; an example's output shown on the
# page is what the tool prints.
#
# On a page, `.\" example` before `.nf` marks a block of commands, `.\"
# example script` a script that the board runs in its folder, `.\" output`
# the output of the example block before it (its first lines).
# Usage: check_examples.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(cd "${1:?build dir}" && pwd)
src=$(cd "${2:?source dir}" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/transfix-examples.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT
bad=0
Fail() { echo "FAIL: $*" >&2; bad=1; }

DESTDIR=$tmp/dest cmake --install "$build" --prefix /usr >"$tmp/install.log" 2>&1 \
  || { cat "$tmp/install.log" >&2; echo "FAIL: cmake --install failed" >&2; exit 1; }
bin=$tmp/dest/usr/bin

# Roff to the text a reader sees (for the parts the pages use).
Text() { sed -e 's/\\-/-/g' -e 's/\\e/\\/g' -e "s/\\\\(aq/'/g" -e 's/\\(dq/"/g' -e 's/\\(en/-/g' -e 's/\\ / /g'; }
# The lines of section NAME of a page.
Section() { sed -n "/^\.SH $2\$/,/^\.SH /p" "$1" | sed '1d;$d'; }
# The sorted long options in standard input.
Options() { grep -o -- '--[a-z][a-z-]*' | sort -u; }
# The exit statuses a text gives: the numbers (and ranges A-B, A to B) that
# start its clauses, expanded, one a line.
Statuses() {
  { tr '\n' ' '; echo; } | sed -e 's/[,;(]/\n/g' | sed -n 's/^ *\([0-9][0-9]*\)\( *\(-\|to\) *\([0-9][0-9]*\)\)\{0,1\}.*/\1 \4/p' |
    while read -r from to; do seq "$from" "${to:-$from}"; done | sort -nu
}

# The boards the examples work on, and what the examples before a page's
# own assume (the backups they name).
SetUp() {  # SetUp PAGE ROOT
  local page=$1 root=$2
  mkdir -p "$root/home" "$root/tmp" "$root/srv"
  case $page in
    transfix-restoreflags)
      # A copy onto 45 made backup set 0 of 30 users; one user was added
      # since (the 31st of a board made alike).
      local b=$root/srv/bbs g=$root/grown
      "$bin/transfix-mkboard" "$b" --users 30 --apps 2 >/dev/null &&
        (cd "$b" && "$bin/transfix" 3 45 /TPA >/dev/null) &&
        "$bin/transfix-mkboard" "$g" --users 31 --apps 2 >/dev/null &&
        tail -c 400 "$g/USERS" >>"$b/USERS" &&
        tail -c $(($(stat -c %s "$g/USERS.INF") - $(stat -c %s "$b/USERS.0NF"))) "$g/USERS.INF" >>"$b/USERS.INF" ;;
    transfix)
      # Three runs made the backups of digits 0 to 2.
      "$bin/transfix-mkboard" "$root/srv/bbs" --apps 2 >/dev/null &&
        "$bin/transfix-mkboard" "$root/srv/bbs/c/bbs" --apps 2 --prefix 'C:\BBS\' >/dev/null &&
        (cd "$root/srv/bbs" && for _ in 1 2 3; do "$bin/transfix" 3 7 >/dev/null || exit 1; done) ;;
    transfix-flagtable)
      "$bin/transfix-mkboard" "$root/srv/bbs" --apps 2 >/dev/null ;;
    *)
      # The sample board of transfix-mkboard's defaults.
      "$bin/transfix-mkboard" "$root/srv/bbs" >/dev/null ;;
  esac
}

for page in "$src"/man/*.1; do
  name=$(basename "$page" .1)
  cmd=$bin/$name
  [ -x "$cmd" ] || { Fail "$name.1 has no installed $name"; continue; }
  help=$("$cmd" --help 2>&1) || Fail "$name --help ended with $?"

  # Options: the page's list and the tool's --help name the same ones.
  page_options=$(Section "$page" OPTIONS | sed -n '/^\.TP/{n;p}' | Text | Options)
  help_options=$(Options <<<"$help")
  [ "$page_options" = "$help_options" ] ||
    Fail "$name: the page's options and --help's differ:"$'\n'"$(diff <(echo "$page_options") <(echo "$help_options"))"
  for o in $(Section "$page" SYNOPSIS | Text | Options); do
    grep -qx -- "$o" <<<"$page_options" || Fail "$name: the synopsis names $o, which OPTIONS does not list"
  done

  # Exit statuses: the page's and --help's.
  page_statuses=$(Section "$page" "EXIT STATUS" | sed -n '/^\.TP/{n;p}' | Text | sed -e 's/^\.[A-Z]* //' -e 's/"//g' | paste -sd, | Statuses)
  help_statuses=$(sed -n '/Exit status:/,$p' <<<"$help" | sed 's/.*Exit status://' | Statuses)
  [ -n "$page_statuses" ] || Fail "$name: the page lists no exit status"
  [ "$page_statuses" = "$help_statuses" ] ||
    Fail "$name: the page's exit statuses and --help's differ: page $(echo $page_statuses), --help $(echo $help_statuses)"

  # Examples: the marked blocks, in the page's order.
  root=$tmp/$name
  SetUp "$name" "$root" || { Fail "$name: the sample boards could not be made"; continue; }
  script=$tmp/$name.sh
  {
    echo "set -eo pipefail"
    echo "cd '$root/home'"
  } >"$script"
  blocks=0
  kind=""
  while IFS= read -r line; do
    case $line in
      '.\" example'*|'.\" output'*) kind=${line#.\\\" }; continue ;;
      .nf) [ -n "$kind" ] && { blocks=$((blocks + 1)); : >"$tmp/$name.$blocks.text"; echo "$kind" >"$tmp/$name.$blocks.kind"; }; continue ;;
      .fi) kind=""; continue ;;
    esac
    [ -n "$kind" ] && printf '%s\n' "$line" >>"$tmp/$name.$blocks.text"
  done <"$page"
  [ "$blocks" -gt 0 ] || Fail "$name: the page has no marked example"
  for n in $(seq 1 "$blocks"); do
    text=$tmp/$name.$n.text
    Text <"$text" | sed -e "s#/tmp/#$root/tmp/#g" -e "s#/srv/bbs#$root/srv/bbs#g" -e "s#/usr/bin/#$bin/#g" >"$text.run"
    # The script stops at the first command that fails (set -e); the block
    # under way is in $name.current, its output in $name.N.out.
    case $(cat "$tmp/$name.$n.kind") in
      example) printf 'echo %s >"%s"\nexec >"%s" 2>&1\n%s\n' \
                 "$n" "$tmp/$name.current" "$tmp/$name.$n.out" "$(cat "$text.run")" >>"$script" ;;
      "example script") printf 'echo %s >"%s"\nexec >"%s" 2>&1\n(cd "%s"; sh "%s")\n' \
                 "$n" "$tmp/$name.current" "$tmp/$name.$n.out" "$root/srv/bbs" "$text.run" >>"$script" ;;
    esac
  done
  env -i PATH="$bin:/usr/bin:/bin" HOME="$root/home" TERM=dumb bash "$script" </dev/null >"$tmp/$name.log" 2>&1
  status=$?
  if [ "$status" -ne 0 ]; then
    n=$(cat "$tmp/$name.current" 2>/dev/null)
    Fail "$name: example $n ended with $status:"$'\n'"$(Text <"$tmp/$name.$n.text")"$'\n'"$(tail -8 "$tmp/$name.$n.out" 2>/dev/null)"
    continue
  fi
  # Output shown on the page: the first lines of the example before it.
  for n in $(seq 2 "$blocks"); do
    [ "$(cat "$tmp/$name.$n.kind")" = output ] || continue
    want=$(Text <"$tmp/$name.$n.text" | sed 's/ *$//')
    got=$(sed 's/ *$//' "$tmp/$name.$((n - 1)).out" | head -n "$(wc -l <"$tmp/$name.$n.text")")
    [ "$want" = "$got" ] || Fail "$name: the output shown differs from what example $((n - 1)) printed:"$'\n'"$(diff <(echo "$want") <(echo "$got"))"
  done
done
[ "$bad" -eq 0 ] && echo "man pages: options, statuses and every example agree with the tools"
exit "$bad"

#!/usr/bin/env bash
# Checks that every #include "dir/file.h" in the sources goes to the file's
# own floor or one below it. The floors and the crossings still allowed are
# read from the tables in docs/architecture.md.
# Usage: check_floors.sh SOURCE_DIR
set -euo pipefail
root=${1:-$(dirname "$0")/../..}
doc="$root/docs/architecture.md"

declare -A floor
while IFS='|' read -r _ rank folder _; do
    rank=${rank// /}; folder=${folder// /}
    [[ $rank =~ ^[0-9]+$ ]] && floor[$folder]=$rank
done < <(sed -n '/<!-- floors -->/,/<!-- \/floors -->/p' "$doc")
[ ${#floor[@]} -gt 0 ] || { echo "no floors table in $doc"; exit 2; }

declare -A allowed
while IFS='|' read -r _ file includes _; do
    file=${file// /}
    for inc in $includes; do allowed["$file $inc"]=1; done
done < <(sed -n '/<!-- crossings -->/,/<!-- \/crossings -->/p' "$doc" | grep -v -- '---')

bad=0
cd "$root"
while IFS= read -r -d '' src; do
    from=${src%%/*}
    [ -n "${floor[$from]:-}" ] || continue
    while IFS= read -r target; do
        to=${target%%/*}
        [ "$to" != "$target" ] || continue
        if [ -z "${floor[$to]:-}" ]; then
            echo "$src: includes $target, a folder on no floor"; bad=1; continue
        fi
        if [ "${floor[$to]}" -gt "${floor[$from]}" ] && [ -z "${allowed["$src $target"]:-}" ]; then
            echo "$src: includes $target ($to is floor ${floor[$to]}, above $from on floor ${floor[$from]})"
            bad=1
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$src")
done < <(find platform system serial console host userdb conference mover tools tests bench \
              \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
[ $bad -eq 0 ] && echo "every include goes to its own floor or below"
exit $bad

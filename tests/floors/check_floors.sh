#!/usr/bin/env bash
# Checks that every #include "dir/file.h" in the sources goes to the file's
# own floor or one below it: between folders, and inside a folder that has
# floors of its own (a file there is its .h and .cpp together). The floors
# and the crossings still allowed are read from the tables in
# docs/architecture.md.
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

# The floors inside a folder: "<!-- floors DIR -->" tables whose second
# column names the folder's files, without .h or .cpp, comma-separated.
declare -A inner inner_dirs
while read -r dir; do
    inner_dirs[$dir]=1
    while IFS='|' read -r _ rank files _; do
        rank=${rank// /}
        [[ $rank =~ ^[0-9]+$ ]] || continue
        for name in ${files//,/ }; do inner["$dir/$name"]=$rank; done
    done < <(sed -n "/<!-- floors $dir -->/,/<!-- \/floors $dir -->/p" "$doc")
done < <(sed -n 's/^<!-- floors \([a-z]*\) -->$/\1/p' "$doc")

bad=0
cd "$root"
while IFS= read -r -d '' src; do
    from=${src%%/*}
    [ -n "${floor[$from]:-}" ] || continue
    if [ -n "${inner_dirs[$from]:-}" ] && [ -z "${inner[${src%.*}]:-}" ]; then
        echo "$src: on no floor of $from/"; bad=1; continue
    fi
    while IFS= read -r target; do
        to=${target%%/*}
        [ "$to" != "$target" ] || continue
        if [ "$to" = "$from" ] && [ -n "${inner_dirs[$from]:-}" ]; then
            here=${src%.*} there=${target%.*}
            if [ -z "${inner[$there]:-}" ]; then
                echo "$src: includes $target, on no floor of $from/"; bad=1; continue
            fi
            if [ "${inner[$there]}" -gt "${inner[$here]}" ]; then
                echo "$src: includes $target (floor ${inner[$there]} of $from/, above ${src##*/} on floor ${inner[$here]})"
                bad=1
            fi
            continue
        fi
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

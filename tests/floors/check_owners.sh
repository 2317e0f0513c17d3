#!/usr/bin/env bash
# Checks that each record is written only by its owner: a file outside the
# owner's folder (or file) that assigns to a member of the record
# (`Console.X = `, `Console.X++`, `+=` and the like) fails; it goes through
# the owner's functions instead. The records and their owners are read from
# the table "The state: a few records" in docs/architecture.md. The tests
# and the benchmarks set up state and are not checked.
# Usage: check_owners.sh SOURCE_DIR
set -euo pipefail
root=${1:-$(dirname "$0")/../..}
doc="$root/docs/architecture.md"

# An owner is a folder ("console/") or a file of one, without .h or .cpp
# ("host/config").
declare -A owners
while IFS='|' read -r _ record _ owner _; do
    name=$(sed -n 's/^[[:space:]]*`\([A-Za-z]*\)`.*/\1/p' <<<"$record")
    [ -n "$name" ] || continue
    owners[$name]=$(grep -oE '[a-z]+/[a-z_]*' <<<"$owner" | tr '\n' ' ')
done < <(sed -n '/<!-- records -->/,/<!-- \/records -->/p' "$doc")
[ ${#owners[@]} -gt 0 ] || { echo "no records table in $doc"; exit 2; }

owns() {  # owns FILE OWNERS...
    local file=$1 stem=${1%.*}; shift
    for owner in "$@"; do
        if [[ $owner == */ ]]; then [[ $file == "$owner"* ]] && return 0
        else [ "$stem" = "$owner" ] && return 0; fi
    done
    return 1
}

bad=0
cd "$root"
while IFS= read -r -d '' src; do
    for record in "${!owners[@]}"; do
        # shellcheck disable=SC2086
        owns "$src" ${owners[$record]} && continue
        member="$record(\\.[A-Za-z_][A-Za-z0-9_]*|\\[[^]=]*\\])+"
        write="(^|[^A-Za-z0-9_.>])$member[[:space:]]*(=[^=]|\\+\\+|--|[-+*/%|&^]=|<<=|>>=)|(\\+\\+|--)$member"
        while IFS= read -r hit; do
            echo "$src:${hit%%:*}: writes $record, which ${owners[$record]% } owns"
            bad=1
        done < <(sed 's://.*$::' "$src" | grep -nE "$write" || true)
    done
done < <(find platform system serial console host userdb conference mover tools \
              \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
[ $bad -eq 0 ] && echo "every record is written by its owner only"
exit $bad

#!/usr/bin/env bash
# With standard output in a pipe, screencheck prints a plain-text transcript
# of its text window: rows as they scroll off or are cleared, then the rows
# the window holds at exit; no escape sequences, no status lines, the counter
# once with its last value. It must equal screencheck.transcript exactly.
# Usage: bash transcript.sh <dir-of-binaries>
set -euo pipefail
bin="$(cd "${1:?usage: transcript.sh <dir-of-binaries>}" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$bin/screencheck" --dump "$work/memory.bin" </dev/null | cat >"$work/transcript.txt"
if ! cmp -s "$here/screencheck.transcript" "$work/transcript.txt"; then
  echo "transcript.sh: the transcript differs from screencheck.transcript:"
  diff "$here/screencheck.transcript" "$work/transcript.txt" | head -40 || true
  exit 1
fi
if LC_ALL=C grep -q $'\x1b' "$work/transcript.txt"; then
  echo "transcript.sh: the transcript holds escape sequences"
  exit 1
fi
# The same run into a file (not a pipe) gives the same text.
"$bin/screencheck" </dev/null >"$work/file.txt"
cmp -s "$work/transcript.txt" "$work/file.txt" || { echo "transcript.sh: file and pipe differ"; exit 1; }
echo "transcript.sh: ok"

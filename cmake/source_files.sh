#!/usr/bin/env bash
# source_files.sh ROOT: the C and C++ files of the tree at ROOT, committed or
# not, build folders left out; paths relative to ROOT.
set -euo pipefail
root=$1
top=$(git -C "$root" rev-parse --show-toplevel 2>/dev/null || true)
# Only a tree that is a repository of its own is listed by git; a folder
# inside another one (a test's fixture) is walked.
if [ -n "$top" ] && [ "$(cd "$top" && pwd -P)" = "$(cd "$root" && pwd -P)" ]; then
  git -C "$root" ls-files --cached --others --exclude-standard -- '*.c' '*.cpp' '*.h' |
    while read -r f; do [ -f "$root/$f" ] && echo "$f"; done
else
  (cd "$root" && find . -path ./build -prune -o -type f \
    \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print | sed 's#^\./##')
fi

#!/usr/bin/env bash
# The man pages against the programs: each has its sections, renders without
# a warning, and names every option and command the program's --help names.
#
#   man_pages_test.sh PROGRAM_FOLDER MAN_FOLDER
set -uo pipefail
BIN=$1
MAN=$2
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for program in recolta-host recolta-ctl Revue; do
  page=$MAN/$program.1
  [ -f "$page" ] || { fail "no page $page"; continue; }
  warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
  [ -z "$warnings" ] || fail "$program.1 renders with warnings: $warnings"
  text=$(MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES EXAMPLES; do
    grep -qx "$section" <<<"$text" || fail "$program.1 has no $section section"
  done
  help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$BIN/$program" --help)
  for option in $(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
    grep -q -- "$option" <<<"$text" || fail "$program.1 does not name $option"
  done
  if [ "$program" = recolta-ctl ]; then
    grep -qx COMMANDS <<<"$text" || fail "recolta-ctl.1 has no COMMANDS section"
    # Each command of the help: the words that start its lines.
    while read -r command; do
      grep -q -- "$command" <<<"$text" || fail "recolta-ctl.1 does not name the command $command"
    done < <(sed -n '/^Commands:/,/^$/p' <<<"$help" |
      grep -oE '^  [a-z]+( (show|set|status|list|verify|backfill|test))?' | sed 's/^  //' | sort -u)
  fi
done
if [ "$failures" -eq 0 ]; then
  echo "ok"
else
  exit 1
fi

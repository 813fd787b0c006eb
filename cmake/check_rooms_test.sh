#!/usr/bin/env bash
# The room checker on a tiny tree: rooms low, mid, side and top; mid, side and
# top use low, top's tests also use mid. Each case changes a fresh copy of the tree and expects the
# checker's exit status and a line of its findings.
set -euo pipefail
checker=$(cd "$(dirname "$0")" && pwd)/check_rooms.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fixture() {
  local t=$1
  mkdir -p "$t/low" "$t/mid" "$t/side" "$t/top/testing" "$t/docs"
  cat >"$t/CMakeLists.txt" <<'EOF'
set(RECOLTA_ROOM_ORDER "")
recolta_room(low)
recolta_room(mid USES low)  # a comment
recolta_room(side USES low)
recolta_room(top USES low
             TESTS_USE mid)
EOF
  cat >"$t/docs/ARCHITECTURE.md" <<'EOF'
## Rooms

| Room | Job | Uses | Tests also use | Libraries |
|---|---|---|---|---|
| `low/` | the bottom | — | — | libc |
| `mid/` | the middle | low | — | — |
| `side/` | beside | low | — | — |
| `top/` | the top | `low/` | mid | — |

### Tests

| Helper | What it gives |
|---|---|
| `top/testing/helper.h` | a row of another table |
EOF
  echo '#pragma once' >"$t/low/low.h"
  printf '#pragma once\n#include "low/low.h"\n' >"$t/mid/mid.h"
  printf '#pragma once\n#include "low/low.h"\n' >"$t/side/side.h"
  printf '#include <string>\n#include "low/low.h"\n#include "top/top.h"\n' >"$t/top/top.cpp"
  echo '#pragma once' >"$t/top/top.h"
  printf '#include "mid/mid.h"\n' >"$t/top/top_test.cpp"
  printf '#include "low/low.h"\n' >"$t/top/testing/helper.h"
}

# Four fields a case: name, change made in the tree, expected status,
# expected finding.
cases=(
  "the tree as it is" ':' 0 ''
  "code includes a room its room does not use"
  'printf "#include \"side/side.h\"\n" >top/extra.cpp'
  1 'top/extra.cpp:1: top includes side/side.h, but top does not use side'
  "code includes a room above its own"
  'printf "#include \"top/top.h\"\n" >>mid/mid.h'
  1 'mid/mid.h:3: mid includes top/top.h, but mid does not use top'
  "code includes what only its tests use"
  'printf "#include \"mid/mid.h\"\n" >>top/top.cpp'
  1 'top/top.cpp:4: top includes mid/mid.h, but only the tests of top use mid'
  "a test helper includes what the tests use"
  'printf "#include \"mid/mid.h\"\n" >>top/testing/helper.h'
  0 ''
  "a fuzzer counts as a test"
  'printf "#include \"mid/mid.h\"\n" >top/parse_fuzz.cpp'
  0 ''
  "an include that names no room"
  'printf "#include \"nowhere/x.h\"\n" >>top/top.cpp'
  1 'top/top.cpp:4: includes "nowhere/x.h", which names no room'
  "a file outside every room"
  'mkdir other && echo >other/x.cpp'
  1 'other/x.cpp: lies in no room of the table'
  "a use that no file makes"
  'rm top/top_test.cpp'
  1 'CMakeLists.txt:5: top tests use mid, but no file of top includes it'
  "a use that only tests make"
  'sed -i "/low/d" top/top.cpp && printf "#include \"low/low.h\"\n" >>top/top_test.cpp'
  1 'CMakeLists.txt:5: top uses low, but only its tests include it: move it to TESTS_USE'
  "a use of a room declared later"
  'sed -i "s/(mid USES low)/(mid USES low top)/" CMakeLists.txt'
  1 'CMakeLists.txt:3: mid uses top, which is not a room declared before it'
  "a room declared twice"
  'echo "recolta_room(low)" >>CMakeLists.txt'
  1 'CMakeLists.txt:7: room low declared twice'
  "the page misses a use"
  'sed -i "s/| mid | — |$/| — | — |/" docs/ARCHITECTURE.md'
  1 'docs/ARCHITECTURE.md:8: the tests of top also use "none" by the page, "mid" by the table'
  "the page names a use the table lacks"
  'sed -i "s/| the middle | low |/| the middle | low, top |/" docs/ARCHITECTURE.md'
  1 'docs/ARCHITECTURE.md:6: mid uses "low top" by the page, "low" by the table'
  "the page lacks a room"
  'sed -i "/the middle/d" docs/ARCHITECTURE.md'
  1 'docs/ARCHITECTURE.md: no row for mid in the rooms table'
  "the page has a row for no room"
  'sed -i "s/^| \`mid\/\`/| \`middle\/\`/" docs/ARCHITECTURE.md'
  1 'docs/ARCHITECTURE.md:6: a row for middle, which is no room of the table'
  "the page's rows out of order"
  'sed -i "/the bottom/d" docs/ARCHITECTURE.md && sed -i "/the top/a | \`low/\` | the bottom | — | — | — |" docs/ARCHITECTURE.md'
  1 "docs/ARCHITECTURE.md:8: the row of low is out of the table's order"
)

failed=0
for ((i = 0; i < ${#cases[@]}; i += 4)); do
  name=${cases[i]} change=${cases[i + 1]} status=${cases[i + 2]} finding=${cases[i + 3]}
  tree=$work/$(echo "$name" | tr ' ' '_')
  fixture "$tree"
  (cd "$tree" && eval "$change")
  set +e
  out=$("$checker" "$tree" 2>&1)
  got=$?
  set -e
  if [ "$got" -ne "$status" ] || { [ -n "$finding" ] && ! grep -qF -- "$finding" <<<"$out"; } ||
     { [ "$status" -eq 0 ] && [ -n "$out" ]; }; then
    printf 'FAILED: %s: status %d (expected %d)\n%s\n' "$name" "$got" "$status" "$out"
    failed=1
  fi
done
exit "$failed"

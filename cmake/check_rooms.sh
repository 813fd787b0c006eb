#!/usr/bin/env bash
# The rooms of a tree and the uses each makes of the others, as the
# recolta_room() calls of its root CMakeLists.txt declare them.
#
#   check_rooms.sh ROOT          checks the tree against the table: every
#                                quoted include, every declared use, and the
#                                rooms table of docs/ARCHITECTURE.md
#   check_rooms.sh --order ROOT  prints the rooms, lowest first
#
# A test file (*_test.cpp, a fuzzer, anything under testing/ or testdata/)
# may include the rooms of USES and of TESTS_USE; any other file only those
# of USES. A use that no file makes is a finding too, so that the table, and
# the page checked against it, say what the code does.
set -euo pipefail

# One line per room, lowest first: R|<room>|<uses>|<tests use>|<line>.
rooms() {
  awk '
    function emit(text,   n, word, i, room, uses, tests, list) {
      n = split(text, word, /[ \t]+/)
      room = ""; uses = ""; tests = ""; list = "uses"
      for (i = 1; i <= n; i++) {
        if (word[i] == "") continue
        if (room == "") room = word[i]
        else if (word[i] == "USES") list = "uses"
        else if (word[i] == "TESTS_USE") list = "tests"
        else if (list == "uses") uses = uses " " word[i]
        else tests = tests " " word[i]
      }
      printf "R|%s|%s|%s|%d\n", room, uses, tests, start
    }
    { sub(/#.*/, "") }
    !open && /^[ \t]*recolta_room\(/ { open = 1; text = ""; start = FNR; sub(/^[ \t]*recolta_room\(/, "") }
    open && index($0, ")") { emit(text " " substr($0, 1, index($0, ")") - 1)); open = 0; next }
    open { text = text " " $0 }
  ' "$1/CMakeLists.txt"
}

# F|<file> for each file, then I|<file>|<line>|<included path> for each
# quoted include.
includes() {
  local files
  files=$("$(dirname "$0")/source_files.sh" "$1")
  [ -n "$files" ] || return 0
  printf 'F|%s\n' $files
  (cd "$1" && printf '%s\n' $files | xargs grep -Hn -o -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' || true) |
    sed -E 's/^([^:]+):([0-9]+):.*"([^"]+)"$/I|\1|\2|\3/'
}

# D|<line>|<room>|<uses>|<tests use> for each row of the page's rooms table.
page_rows() {
  local page=$1/docs/ARCHITECTURE.md
  [ -f "$page" ] || return 0
  awk -F'|' '
    /^#/ { inside = ($0 ~ /^## Rooms/) }
    inside && /^\| `/ { printf "D|%d|%s|%s|%s\n", FNR, $2, $4, $5 }
  ' "$page"
}

check() {
  { rooms "$1"; includes "$1"; page_rows "$1"; } | awk -F'|' '
    function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
    # A page cell: names separated by commas, in backticks or not, with or
    # without the trailing slash; "—" for none. Sorted, space-separated.
    function cell_rooms(s,   n, part, i, out, name) {
      n = split(s, part, ",")
      out = ""
      for (i = 1; i <= n; i++) {
        name = trim(part[i]); gsub(/`/, "", name); sub(/\/$/, "", name)
        if (name != "" && name != "—") out = out " " name
      }
      return sorted(out)
    }
    function sorted(s,   n, w, i, j, t, out) {
      n = split(s, w, " ")
      for (i = 2; i <= n; i++)
        for (j = i; j > 1 && w[j - 1] > w[j]; j--) { t = w[j]; w[j] = w[j - 1]; w[j - 1] = t }
      out = ""
      for (i = 1; i <= n; i++) out = out (out == "" ? "" : " ") w[i]
      return out
    }
    function shown(s) { return s == "" ? "none" : s }
    function room_of(path,   best, i) {
      best = ""
      for (i = 1; i <= count; i++)
        if (index(path, room[i] "/") == 1 && length(room[i]) > length(best)) best = room[i]
      return best
    }
    function is_test(path) {
      return path ~ /_test\.cpp$/ || path ~ /(^|\/)(testing|testdata)\// || path ~ /fuzz[^\/]*$/
    }
    function finding(text) { print text; bad = 1 }
    function declare(name, list, kind, line,   n, w, i) {
      n = split(list, w, " ")
      for (i = 1; i <= n; i++) {
        if (!(w[i] in rank))
          finding(sprintf("CMakeLists.txt:%d: %s %s %s, which is not a room declared before it",
                          line, name, kind == "code" ? "uses" : "tests use", w[i]))
        else if ((name, w[i]) in allowed)
          finding(sprintf("CMakeLists.txt:%d: %s names %s twice", line, name, w[i]))
        else { allowed[name, w[i]] = kind; declared[++uses] = name SUBSEP w[i] }
      }
    }
    $1 == "R" {
      if ($2 in rank) { finding(sprintf("CMakeLists.txt:%d: room %s declared twice", $5, $2)); next }
      declare($2, $3, "code", $5)
      declare($2, $4, "test", $5)
      room[++count] = $2; rank[$2] = count; line_of[$2] = $5
      code_uses[$2] = sorted($3); test_uses[$2] = sorted($4)
      next
    }
    $1 == "F" {
      if (room_of($2) == "") finding(sprintf("%s: lies in no room of the table", $2))
      next
    }
    $1 == "I" {
      self = room_of($2); other = room_of($4)
      if (self == "" || other == self) next
      if (other == "") {
        finding(sprintf("%s:%d: includes \"%s\", which names no room", $2, $3, $4))
        next
      }
      test = is_test($2)
      if (!((self, other) in allowed)) {
        finding(sprintf("%s:%d: %s includes %s, but %s does not use %s (add it to USES or TESTS_USE of recolta_room(%s) if it should)",
                        $2, $3, self, $4, self, other, self))
      } else if (allowed[self, other] == "test" && !test) {
        finding(sprintf("%s:%d: %s includes %s, but only the tests of %s use %s",
                        $2, $3, self, $4, self, other))
      } else {
        made[self, other, test ? "test" : "code"] = 1
      }
      next
    }
    $1 == "D" {
      name = trim($3); gsub(/`/, "", name); sub(/\/$/, "", name)
      page_line[name] = $2
      if (!(name in rank)) {
        finding(sprintf("docs/ARCHITECTURE.md:%d: a row for %s, which is no room of the table", $2, name))
        next
      }
      if (rank[name] <= last_row)
        finding(sprintf("docs/ARCHITECTURE.md:%d: the row of %s is out of the table'"'"'s order", $2, name))
      last_row = rank[name]
      if (cell_rooms($4) != code_uses[name])
        finding(sprintf("docs/ARCHITECTURE.md:%d: %s uses \"%s\" by the page, \"%s\" by the table",
                        $2, name, shown(cell_rooms($4)), shown(code_uses[name])))
      if (cell_rooms($5) != test_uses[name])
        finding(sprintf("docs/ARCHITECTURE.md:%d: the tests of %s also use \"%s\" by the page, \"%s\" by the table",
                        $2, name, shown(cell_rooms($5)), shown(test_uses[name])))
      next
    }
    END {
      for (i = 1; i <= uses; i++) {
        split(declared[i], pair, SUBSEP)
        kind = allowed[pair[1], pair[2]]
        if (made[pair[1], pair[2], kind]) continue
        if (kind == "code" && made[pair[1], pair[2], "test"])
          finding(sprintf("CMakeLists.txt:%d: %s uses %s, but only its tests include it: move it to TESTS_USE",
                          line_of[pair[1]], pair[1], pair[2]))
        else
          finding(sprintf("CMakeLists.txt:%d: %s %s %s, but no file of %s includes it",
                          line_of[pair[1]], pair[1], kind == "code" ? "uses" : "tests use", pair[2], pair[1]))
      }
      for (i = 1; i <= count; i++)
        if (!(room[i] in page_line))
          finding(sprintf("docs/ARCHITECTURE.md: no row for %s in the rooms table", room[i]))
      exit bad
    }'
}

case ${1:-} in
  --order)
    rooms "$2" | cut -d'|' -f2
    ;;
  -*|"")
    echo "usage: check_rooms.sh [--order] ROOT" >&2
    exit 2
    ;;
  *)
    check "$1"
    ;;
esac

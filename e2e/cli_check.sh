#!/usr/bin/env bash
# Every program answers --help and --version without a display; the host and
# Revue refuse to start without one (exit 1, not an abort); the host runs
# headless without one and stops cleanly on SIGTERM.
#
#   e2e/cli_check.sh PROGRAM_FOLDER
set -uo pipefail
BIN=$(cd "$1" && pwd)
WORK=$(mktemp -d)
HOST_PID=""
cleanup() {
  [ -n "$HOST_PID" ] && kill -KILL "$HOST_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
nodisplay() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"; }

for p in recolta-host recolta-ctl Revue recorder-sim demo-check; do
  out=$(nodisplay "$BIN/$p" --help 2>"$WORK/err"); rc=$?
  [ $rc -eq 0 ] || fail "$p --help exited $rc: $(cat "$WORK/err")"
  [[ "$out" == "Usage: $p"* ]] || fail "$p --help does not start with its usage: $out"
  [ "$(printf '%s\n' "$out" | wc -l)" -ge 4 ] || fail "$p --help is too short"
  out=$(nodisplay "$BIN/$p" --version 2>&1); rc=$?
  [ $rc -eq 0 ] || fail "$p --version exited $rc"
  [[ "$out" =~ ^$p\ \(Recolta\)\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "$p --version says: $out"
done

for p in recolta-host Revue; do
  nodisplay "$BIN/$p" >"$WORK/out" 2>&1; rc=$?
  [ $rc -eq 1 ] || fail "$p without a display exited $rc (expected 1)"
  grep -q "no display" "$WORK/out" || fail "$p without a display says: $(cat "$WORK/out")"
done
nodisplay QT_QPA_PLATFORM=xcb "$BIN/recolta-host" --headless >"$WORK/out" 2>&1; rc=$?
[ $rc -eq 1 ] || fail "recolta-host --headless with QT_QPA_PLATFORM=xcb and no DISPLAY exited $rc"

"$BIN/recolta-host" --no-such-option >/dev/null 2>&1; rc=$?
[ $rc -eq 2 ] || fail "recolta-host with a wrong option exited $rc (expected 2)"

# A data folder of its own with just a language folder: the engine starts,
# the libraries come from the program folder.
mkdir -p "$WORK/data"
cp -a "$BIN/English" "$WORK/data/"
# env itself, not the function: $! must be the host.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
  "$BIN/recolta-host" --headless --folder "$WORK/data" >"$WORK/host.log" 2>&1 &
HOST_PID=$!
for _ in $(seq 100); do
  grep -q "running with" "$WORK/host.log" && break
  kill -0 "$HOST_PID" 2>/dev/null || break
  sleep 0.2
done
grep -q "running with 0 recorder(s)" "$WORK/host.log" || fail "headless host did not start: $(cat "$WORK/host.log")"
grep -q "warning: .*nothing" "$WORK/host.log" || fail "no warning about the drives: $(cat "$WORK/host.log")"
grep -q "reconnect interval stored: set to every 60 s" "$WORK/host.log" ||
  fail "no first-run reconnect setting: $(cat "$WORK/host.log")"
for _ in $(seq 50); do [ -f "$WORK/data/status.json" ] && break; sleep 0.2; done
[ -f "$WORK/data/status.json" ] || fail "no status.json in the data folder"
kill -TERM "$HOST_PID"
wait "$HOST_PID"; rc=$?
HOST_PID=""
[ $rc -eq 0 ] || fail "host stopped by SIGTERM exited $rc"
grep -q "engine released" "$WORK/host.log" || fail "engine not released on SIGTERM"
[ -f "$WORK/data/English/Backup/BackupPara/AutoBackup.db" ] || fail "no database in the data folder"
[ ! -e "$BIN/status.json" ] || [ "$BIN/status.json" -ot "$WORK/data/status.json" ] ||
  fail "status.json written into the program folder"

if [ $failures -eq 0 ]; then
  echo "1 passed, 0 failed"
  exit 0
fi
echo "0 passed, 1 failed"
exit 1

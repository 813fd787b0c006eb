#!/usr/bin/env bash
# A first run as a new user makes it: a program folder as installed, with
# only Host.ini and Drives.ini written, a drive enabled, a plan and the day to
# start from, and no reconnect setting. The host must log the recorder in by
# itself, `recolta-ctl status` must show the piece being downloaded with a
# growing byte count, and the day must land complete. A second recorder with
# a wrong password must show as refused in the status and in the log.
#
#   e2e/first_run.sh PROGRAM_FOLDER
set -euo pipefail

BIN=$(cd "$1" && pwd)
WORK=${RECOLTA_FIRST_RUN_DIR:-$(mktemp -d)}
TIMEOUT=${RECOLTA_FIRST_RUN_TIMEOUT:-120}

# shellcheck source=e2e/e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"

fail() { e2e_fail_showing "$WORK/host.log" "$@"; }

rm -rf "${WORK:?}/bin" "$WORK/disks"
mkdir -p "$WORK/disks/D"
cp -a "$BIN" "$WORK/bin"
P=$WORK/bin
# As installed: no state of earlier runs.
rm -rf "$P"/*/Backup/BackupPara "$P/logdata" "$P/status.json" "$P/Stowage.txt" "$P/Host.ini"
CTL=("$P/recolta-ctl" --folder "$P")

cat > "$P/Drives.ini" <<INI
[Drives]
D=$WORK/disks/D
INI

# Slow enough that a piece (ten minutes of video, about 2.6 MB) takes
# several seconds.
rm -f "$WORK/recorder-sim.log" "$WORK/host.log"
e2e_gate_and_shed "$P" "$WORK" 400000

"${CTL[@]}" params set SaveDisk_d YES >/dev/null
"${CTL[@]}" plan set Gate --type All --hours 8 --range "$DAY" "$DAY" >/dev/null
"${CTL[@]}" resume Gate --day "$DAY" >/dev/null
"${CTL[@]}" params show | grep -q "^AutoReconInterval=  " || fail "the reconnect interval is set before the host ran"

e2e_spawn HOST_PID "$WORK/host.log" \
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$P/recolta-host" --headless

grep_log() { "${CTL[@]}" log --limit 100000 2>/dev/null | grep -c "$1" || true; }
declare -A seen_bytes=()
growing=0
start=$SECONDS
while :; do
  kill -0 "$HOST_PID" 2>/dev/null || fail "recolta-host ended"
  if status=$("${CTL[@]}" status 2>/dev/null); then
    line=$(printf '%s\n' "$status" | grep '^Gate ' || true)
    # While a piece downloads: its name and a byte count that grows.
    if [[ "$line" == *"backing up"*".mp4"* ]]; then
      bytes=$(printf '%s\n' "$line" | awk '{for (i = 1; i <= NF; i++) if ($i ~ /\.mp4$/) {print $(i+1) $(i+2); exit}}')
      piece=$(printf '%s\n' "$line" | awk '{for (i = 1; i <= NF; i++) if ($i ~ /\.mp4$/) {print $i; exit}}')
      json=$("${CTL[@]}" status --json)
      raw=$(printf '%s\n' "$json" | grep '"server": "Gate"' | sed -E 's/.*"piece_bytes": ([0-9]+).*/\1/')
      if [ -n "${seen_bytes[$piece]:-}" ] && [ "$raw" -gt "${seen_bytes[$piece]}" ]; then
        growing=1
        echo "  $piece: ${seen_bytes[$piece]} -> $raw bytes ($bytes)"
      fi
      seen_bytes[$piece]=$raw
    fi
  fi
  [ "$(grep_log "Backup Plan End (THREAD_NORMAL_EXIT), Date: $DAY_LOG")" -ge 1 ] && break
  ((SECONDS - start > TIMEOUT)) && fail "the day was not backed up within $TIMEOUT s"
  sleep 1
done
echo "  the day was backed up $((SECONDS - start)) s after the host started"

[ "$growing" = 1 ] || fail "recolta-ctl status never showed a piece with a growing byte count"
grep -q "no reconnect interval stored: set to every 60 s" "$WORK/host.log" ||
  fail "the host did not store the first-run reconnect interval"
grep -q "2 recorder(s) read from $P/Host.ini" "$WORK/host.log" || fail "no recorder count at start"
grep -q "drive D: -> $WORK/disks/D, enabled" "$WORK/host.log" || fail "no drive report at start"
"${CTL[@]}" params show | grep -q "^AutoReconInterval=1  " || fail "AutoReconInterval is not 1"

# The wrong password: refused, said in the status and in the log.
for _ in $(seq 30); do
  "${CTL[@]}" status | grep '^Shed ' | grep -q "login failed: refused by the recorder" && break
  sleep 1
done
"${CTL[@]}" status | grep '^Shed ' | grep -q "no .*login failed: refused by the recorder" ||
  fail "status of Shed: $("${CTL[@]}" status | grep '^Shed ')"
"${CTL[@]}" log --server Shed | grep -A1 "Login Fail!" |
  grep -q "Login failure reason: refused by the recorder (user or password)." ||
  fail "the log does not say why Shed's login failed: $("${CTL[@]}" log --server Shed)"

e2e_end "$HOST_PID" || fail "the host did not stop cleanly"
e2e_end "$SIM_PID" || true
grep -q "engine released" "$WORK/host.log" || fail "the engine was not released"

"$P/demo-check" --folder "$P" --sim-config "$WORK/gate.ini" --day "$DAY" ||
  fail "the backed-up day is not complete"
echo "1 passed, 0 failed"

#!/usr/bin/env bash
# An ONVIF recorder end to end: onvif-sim serving yesterday's recordings of
# two cameras (continuous data, motion and alarm events), recolta-host
# --headless backing the day up under the weekly plan, killed with SIGKILL
# after its first finished piece and started again, and onvif-check proving
# every planned piece a valid MP4 of its range's length, one played as Revue
# plays it.
#
#   e2e/onvif_e2e.sh PROGRAM_FOLDER
set -euo pipefail

BIN=$(cd "$1" && pwd)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=${RECOLTA_ONVIF_E2E_DIR:-$ROOT/onvif_e2e}
# The host logs the recorder in at its first reconnect pass, a minute after
# each start.
TIMEOUT=${RECOLTA_ONVIF_E2E_TIMEOUT:-200}

say() { printf '\n== %s\n' "$*"; }

SIM_PID=""
HOST_PID=""
cleanup() {
  [ -n "$HOST_PID" ] && kill "$HOST_PID" 2>/dev/null && wait "$HOST_PID" 2>/dev/null
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
  true
}
trap cleanup EXIT

rm -rf "$WORK"
mkdir -p "$WORK/disks/D"
cp -a "$BIN" "$WORK/bin"
P=$WORK/bin
CTL=("$P/recolta-ctl" --folder "$P")

DAY=$(date -d yesterday +%F)
DAY_LOG=$(date -d yesterday +%Y-%-m-%-d)
# onvif-sim takes UTC times; the plan's hours are local ones.
utc_day() { date -u -d "$DAY $1" +%Y%m%d; }
utc_time() { date -u -d "$DAY $1" +%H%M%S; }
span() { echo "$(utc_day "$1"), $(utc_time "$1")-$(utc_time "$2")"; }

cat > "$P/Drives.ini" <<INI
[Drives]
D=$WORK/disks/D
INI

# Two cameras: continuous recording 08:00-08:03 and 12:00-12:05 local time,
# motion and an alarm at 8 o'clock, and motion at noon inside the continuous
# range (an "All" hour takes that range alone).
cat > "$WORK/onvif.ini" <<INI
[Depot]
port = 0
user = operator
password = depotpass
clock_offset = 40
recordings = 2
source1 = Gate
source2 = Yard
width = 320
height = 240
fps = 10
keyframe_interval = 20
INI
for rec in 1 2; do
  cat >> "$WORK/onvif.ini" <<INI
data = $rec, $(span 08:00:00 08:03:00)
data = $rec, $(span 12:00:00 12:05:00)
event = $rec, $(span 08:01:00 08:01:30), motion
event = $rec, $(span 08:02:00 08:02:20), alarm
event = $rec, $(span 12:04:00 12:04:40), motion
INI
done

say "Starting onvif-sim"
"$P/onvif-sim" --config "$WORK/onvif.ini" >"$WORK/onvif-sim.log" 2>&1 &
SIM_PID=$!
PORT=""
for _ in $(seq 100); do
  PORT=$(sed -n 's/^recorder \[Depot\] listening on [^:]*:\([0-9]*\) .*/\1/p' "$WORK/onvif-sim.log")
  [ -n "$PORT" ] && break
  sleep 0.1
done
[ -n "$PORT" ] || { cat "$WORK/onvif-sim.log" >&2; exit 1; }
echo "device service on port $PORT"

cat > "$P/Host.ini" <<INI
[Depot]
Address=127.0.0.1
Port=$PORT
User=operator
Password=depotpass
DeviceType=5
INI
chmod 600 "$P/Host.ini"

"${CTL[@]}" params set SaveDisk_d YES
"${CTL[@]}" params set AutoReconInterval 1
"${CTL[@]}" params set DiskFull 0
# Motion and alarms at 8 o'clock, everything at noon, for yesterday.
"${CTL[@]}" plan set Depot --type "A&&M" --hours 8 --range "$DAY" "$DAY"
"${CTL[@]}" plan set Depot --type All --hours 12
"${CTL[@]}" resume Depot --day "$DAY"

start_host() {
  "$P/recolta-host" --headless >>"$WORK/recolta-host.log" 2>&1 &
  HOST_PID=$!
}
say "Starting recolta-host --headless"
start_host

KILL=1
seen=0
finished=0
start=$SECONDS
while :; do
  if ! kill -0 "$HOST_PID" 2>/dev/null; then
    echo "recolta-host ended unexpectedly:" >&2
    cat "$WORK/recolta-host.log" >&2
    exit 1
  fi
  mapfile -t lines < <("${CTL[@]}" log --limit 100000 2>/dev/null || true)
  for ((i = seen; i < ${#lines[@]}; i++)); do
    case "${lines[$i]}" in
      *"Download Success"* | *"Download Fail"* | *"Backup Plan"* | *"Login"* | *ERROR:*) echo "  ${lines[$i]}" ;;
    esac
  done
  seen=${#lines[@]}
  if [ "$KILL" = 1 ] && printf '%s\n' "${lines[@]}" | grep -q "Download Success"; then
    say "Killing recolta-host with SIGKILL in the middle of the pass, and starting it again"
    kill -KILL "$HOST_PID"; wait "$HOST_PID" 2>/dev/null || true
    KILL=done
    start_host
  fi
  finished=$(printf '%s\n' "${lines[@]}" | grep -c "Backup Plan End (THREAD_NORMAL_EXIT), Date: $DAY_LOG" || true)
  [ "$finished" -ge 1 ] && break
  if ((SECONDS - start > TIMEOUT)); then
    echo "the day was not backed up within $TIMEOUT s" >&2
    exit 1
  fi
  sleep 1
done
say "The day backed up $((SECONDS - start)) s after the host first started"
[ "$KILL" = done ] || { echo "the pass ended before the host could be killed in it" >&2; exit 1; }

kill "$HOST_PID"; wait "$HOST_PID" || true; HOST_PID=""
kill "$SIM_PID"; wait "$SIM_PID" || true; SIM_PID=""

(cd "$WORK/disks" && find . -type f -printf '%10s  %p\n' | sort -k2)
say "Checking every planned piece"
"$P/onvif-check" --folder "$P" --sim-config "$WORK/onvif.ini" --day "$DAY" --play 1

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

# shellcheck source=e2e/e2e_lib.sh
. "$ROOT/e2e/e2e_lib.sh"

rm -rf "$WORK"
mkdir -p "$WORK/disks/D"
cp -a "$BIN" "$WORK/bin"
P=$WORK/bin
CTL=("$P/recolta-ctl" --folder "$P")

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
e2e_start_sim SIM_PID "$P/onvif-sim" "$WORK/onvif.ini" "$WORK/onvif-sim.log"
PORT=$(e2e_sim_port "$WORK/onvif-sim.log" Depot)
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

start_host() { e2e_spawn E2E_HOST_PID "$WORK/recolta-host.log" "$P/recolta-host" --headless; }
say "Starting recolta-host --headless"
start_host
E2E_KILL_IN_PASS=1

start=$SECONDS
e2e_follow_backup "$DAY_LOG" 1 "$TIMEOUT" "${CTL[@]}" || {
  cat "$WORK/recolta-host.log" >&2
  exit 1
}
say "The day backed up $((SECONDS - start)) s after the host first started"
[ "$E2E_KILL_IN_PASS" = "done" ] || { echo "the pass ended before the host could be killed in it" >&2; exit 1; }

e2e_end "$E2E_HOST_PID" || true
e2e_end "$SIM_PID" || true

(cd "$WORK/disks" && find . -type f -printf '%10s  %p\n' | sort -k2)
say "Checking every planned piece"
"$P/onvif-check" --folder "$P" --sim-config "$WORK/onvif.ini" --day "$DAY" --play 1

#!/usr/bin/env bash
# The main job, end to end: two simulated recorders with yesterday's
# recordings, the engine in a headless host backing the day up onto two
# drives, and a check that every planned piece landed with the right bytes.
#
#   e2e/demo.sh PROGRAM_FOLDER         (./run demo builds and calls it)
set -euo pipefail

BIN=$(cd "$1" && pwd)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DEMO=${RECOLTA_DEMO_DIR:-$ROOT/demo}
TIMEOUT=${RECOLTA_DEMO_TIMEOUT:-300}
# For the end-to-end tests: the recorders' pace in bytes/s (0 = as fast as
# possible), and KILL=1 to SIGKILL the host after its first finished file and
# start it again, as after a crash.
RATE=${RECOLTA_DEMO_RATE:-0}
KILL=${RECOLTA_DEMO_KILL:-0}

say() { printf '\n== %s\n' "$*"; }

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
pick_port() {
  local p
  for p in $(seq "$1" $(($1 + 200))); do
    if port_free "$p"; then echo "$p"; return; fi
  done
  echo "no free port near $1" >&2
  exit 1
}

SIM_PID=""
ONVIF_PID=""
HOST_PID=""
cleanup() {
  [ -n "$ONVIF_PID" ] && kill "$ONVIF_PID" 2>/dev/null && wait "$ONVIF_PID" 2>/dev/null
  [ -n "$HOST_PID" ] && kill "$HOST_PID" 2>/dev/null && wait "$HOST_PID" 2>/dev/null
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
  true
}
trap cleanup EXIT

say "Preparing a fresh demo folder: $DEMO"
rm -rf "$DEMO"
mkdir -p "$DEMO/disks/D" "$DEMO/disks/E"
cp -a "$BIN" "$DEMO/bin"
P=$DEMO/bin
CTL=("$P/recolta-ctl" --folder "$P")

DAY=$(date -d yesterday +%F)
DAY_COMPACT=$(date -d yesterday +%Y%m%d)
DAY_LOG=$(date -d yesterday +%Y-%-m-%-d)
PORT1=$(pick_port 37100)
PORT2=$(pick_port $((PORT1 + 1)))
PORT3=$(pick_port $((PORT2 + 1)))

cat > "$P/Drives.ini" <<INI
[Drives]
D=$DEMO/disks/D
E=$DEMO/disks/E
INI

# Two recorders, four channels each, three recordings per channel yesterday
# of the record types 2 (alarm), 3 (motion) and 0 (manual), each a video
# with the recorder, channel and time burnt in. The front gate's recordings
# carry the marks of three player libraries, the yard's that of the fourth.
{
  for rec in "Front gate:0:$PORT1:frontpass:IMKH:NVM4:hex:000001C64D50473401001920A1070060012001" \
    "Yard:4:$PORT2:yardpass:DAHUA:DAHUA:DAHUA"; do
    IFS=: read -r name type port pass mark1 mark2 mark3 <<<"$rec"
    # The recorder keeps a verifier of the password, never the password.
    verifier=$("$BIN/recorder-sim" --hash-password admin <<<"$pass")
    cat <<INI
[$name]
port = $port
device_type = $type
user = admin
$verifier
channels = 4
channel1 = Entrance
channel2 = Parking
right = 1
rate = $RATE
format_mark = $mark1
daily = *, $DAY_COMPACT-$DAY_COMPACT, 080000-093000, 2
format_mark = $mark2
daily = *, $DAY_COMPACT-$DAY_COMPACT, 100000-104500, 3
format_mark = $mark3
daily = *, $DAY_COMPACT-$DAY_COMPACT, 133000-141500, 0
INI
    # An alarm at the yard's entrance that runs past midnight: the day's
    # backup takes its part up to the end of the day.
    [ "$name" = Yard ] && echo "file = 1, $DAY_COMPACT, 233000-003000+1, 2"
    echo
  done
} > "$DEMO/recorders.ini"
# Channels 3 and 4 are left unnamed: the engine names them "CAM 3", "CAM 4".

# A third recorder speaks ONVIF: two cameras recording from 8 to 8:05 and
# from 13:30 to 13:35, with motion and an alarm in the morning (onvif-sim
# takes UTC times).
utc_span() {
  echo "$(date -u -d "$DAY $1" +%Y%m%d), $(date -u -d "$DAY $1" +%H%M%S)-$(date -u -d "$DAY $2" +%H%M%S)"
}
{
  printf '[Depot]\nport = %s\nuser = operator\npassword = depotpass\n' "$PORT3"
  printf 'recordings = 2\nsource1 = Dock\nsource2 = Store\nkeyframe_interval = 20\n'
  for rec in 1 2; do
    echo "data = $rec, $(utc_span 08:00:00 08:05:00)"
    echo "data = $rec, $(utc_span 13:30:00 13:35:00)"
    echo "event = $rec, $(utc_span 08:01:00 08:01:40), motion"
    echo "event = $rec, $(utc_span 08:03:00 08:03:20), alarm"
  done
} > "$DEMO/onvif.ini"

cat > "$P/Host.ini" <<INI
[Front gate]
Address=127.0.0.1
Port=$PORT1
User=admin
Password=frontpass
DeviceType=0

[Yard]
Address=127.0.0.1
Port=$PORT2
User=admin
Password=yardpass
DeviceType=4
INI
cat >> "$P/Host.ini" <<INI

[Depot]
Address=127.0.0.1
Port=$PORT3
User=operator
Password=depotpass
DeviceType=5
INI
chmod 600 "$P/Host.ini"

say "Configuring the engine with recolta-ctl"
"${CTL[@]}" params set SaveDisk_d YES
"${CTL[@]}" params set SaveDisk_e YES
"${CTL[@]}" params set AutoReconInterval 1
"${CTL[@]}" params set DiskFull 0
# Front gate: everything between 8 and 10 o'clock, manual recordings at 13,
# for the one day of yesterday.
"${CTL[@]}" plan set "Front gate" --type All --hours 8-10 --range "$DAY" "$DAY"
"${CTL[@]}" plan set "Front gate" --type Manual --hours 13
# Yard, continuous: alarms and motion 8-9, motion only at 10, alarms only
# at 13 (the manual recording then is left out) and at 23.
"${CTL[@]}" plan set "Yard" --type "A&&M" --hours 8-9 --continuous
"${CTL[@]}" plan set "Yard" --type Motion --hours 10
"${CTL[@]}" plan set "Yard" --type Alarm --hours 13
"${CTL[@]}" plan set "Yard" --type Alarm --hours 23
"${CTL[@]}" resume "Front gate" --day "$DAY"
"${CTL[@]}" resume "Yard" --day "$DAY"
# Depot: motion and alarms at 8, everything at 13 (its motion and alarms
# there lie within the continuous recording).
"${CTL[@]}" plan set "Depot" --type "A&&M" --hours 8 --range "$DAY" "$DAY"
"${CTL[@]}" plan set "Depot" --type All --hours 13
"${CTL[@]}" resume "Depot" --day "$DAY"

say "Starting the recorder simulator on ports $PORT1 and $PORT2"
mkdir -p "$DEMO/video-cache"
"$P/recorder-sim" --config "$DEMO/recorders.ini" --video-cache "$DEMO/video-cache" --prepare \
  >"$DEMO/recorder-sim.log" 2>&1 &
SIM_PID=$!
for _ in $(seq 50); do port_free "$PORT2" || break; sleep 0.1; done
say "Starting the ONVIF recorder simulator on port $PORT3"
"$P/onvif-sim" --config "$DEMO/onvif.ini" >"$DEMO/onvif-sim.log" 2>&1 &
ONVIF_PID=$!
for _ in $(seq 50); do port_free "$PORT3" || break; sleep 0.1; done

start_host() {
  "$P/recolta-host" --headless >>"$DEMO/recolta-host.log" 2>&1 &
  HOST_PID=$!
}
say "Starting recolta-host --headless (the engine logs the recorders in at its first reconnect pass, within a minute)"
start_host

seen=0
finished=0
start=$SECONDS
while :; do
  if ! kill -0 "$HOST_PID" 2>/dev/null; then
    echo "recolta-host ended unexpectedly:" >&2
    cat "$DEMO/recolta-host.log" >&2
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
  [ "$finished" -ge 3 ] && break
  if ((SECONDS - start > TIMEOUT)); then
    echo "the day was not backed up within $TIMEOUT s" >&2
    break
  fi
  sleep 2
done

[ "$finished" -ge 3 ] && say "The three recorders' day backed up $((SECONDS - start)) s after the host started"
say "Stopping the host and the simulator"
kill "$HOST_PID"; wait "$HOST_PID" || true; HOST_PID=""
kill "$SIM_PID"; wait "$SIM_PID" || true; SIM_PID=""
kill "$ONVIF_PID"; wait "$ONVIF_PID" || true; ONVIF_PID=""
tail -n 3 "$DEMO/recolta-host.log"

say "The backup tree"
(cd "$DEMO/disks" && find . -type f -printf '%10s  %p\n' | sort -k2)

say "The last lines of the system log"
"${CTL[@]}" log --limit 12

say "Checking every planned piece against the simulator's bytes, then playing each"
"$P/demo-check" --folder "$P" --sim-config "$DEMO/recorders.ini" --day "$DAY" \
  --video-cache "$DEMO/video-cache" --onvif-config "$DEMO/onvif.ini"

say "To watch the backup"
echo "  $P/Revue"
echo "  then choose disk D or E, the day $DAY, a server (Front gate, Yard or Depot) and a"
echo "  channel, press Find, select a file and press Play."

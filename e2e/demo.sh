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
# The web console's port, and a command run with the console's address once
# the day is backed up (the browser test).
WEB_PORT=${RECOLTA_DEMO_WEB_PORT:-8780}
BROWSER_CHECK=${RECOLTA_DEMO_BROWSER_CHECK:-}
# Its address: another than loopback is served with TLS and a login; "auto"
# takes this machine's first address that is not loopback, or else loopback
# with the login forced.
WEB_ADDRESS=${RECOLTA_DEMO_WEB_ADDRESS:-127.0.0.1}

# shellcheck source=e2e/e2e_lib.sh
. "$ROOT/e2e/e2e_lib.sh"

say "Preparing a fresh demo folder: $DEMO"
rm -rf "$DEMO"
mkdir -p "$DEMO/disks/D" "$DEMO/disks/E"
cp -a "$BIN" "$DEMO/bin"
P=$DEMO/bin
CTL=("$P/recolta-ctl" --folder "$P")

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
  for rec in "Front gate:0:frontpass:IMKH:NVM4:hex:000001C64D50473401001920A1070060012001" \
    "Yard:4:yardpass:DAHUA:DAHUA:DAHUA"; do
    IFS=: read -r name type pass mark1 mark2 mark3 <<<"$rec"
    # The recorder keeps a verifier of the password, never the password.
    verifier=$("$BIN/recorder-sim" --hash-password admin <<<"$pass")
    cat <<INI
[$name]
port = 0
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
  printf '[Depot]\nport = 0\nuser = operator\npassword = depotpass\n'
  printf 'recordings = 2\nsource1 = Dock\nsource2 = Store\nkeyframe_interval = 20\n'
  # Its replays stamp frames as some recorders do: the frame at one second
  # sent twice, the RTP clock leaping hours ahead right after, while the
  # recording's own clock runs on.
  printf 'fault_repeat_frame_at = 1\nfault_rtp_jump_after = 1.05\n'
  for rec in 1 2; do
    echo "data = $rec, $(utc_span 08:00:00 08:05:00)"
    echo "data = $rec, $(utc_span 13:30:00 13:35:00)"
    echo "event = $rec, $(utc_span 08:01:00 08:01:40), motion"
    echo "event = $rec, $(utc_span 08:03:00 08:03:20), alarm"
  done
} > "$DEMO/onvif.ini"

# The simulators bind free ports and say which; Host.ini is written after.
say "Starting the recorder simulator"
mkdir -p "$DEMO/video-cache"
e2e_start_sim SIM_PID "$P/recorder-sim" "$DEMO/recorders.ini" "$DEMO/recorder-sim.log" \
  --video-cache "$DEMO/video-cache" --prepare
PORT1=$(e2e_sim_port "$DEMO/recorder-sim.log" "Front gate")
PORT2=$(e2e_sim_port "$DEMO/recorder-sim.log" Yard)
say "Starting the ONVIF recorder simulator"
e2e_start_sim ONVIF_PID "$P/onvif-sim" "$DEMO/onvif.ini" "$DEMO/onvif-sim.log"
PORT3=$(e2e_sim_port "$DEMO/onvif-sim.log" Depot)
echo "  recorders on ports $PORT1, $PORT2 and $PORT3"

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

# The console over TLS with its own self-signed certificate, and an account
# whose password only the demo folder's owner can read.
WEB_FLAGS=(--web-tls)
if [ "$WEB_ADDRESS" = auto ]; then
  WEB_ADDRESS=$(hostname -I 2>/dev/null | tr ' ' '\n' | grep -E '^[0-9.]+$' | grep -v '^127\.' | head -n 1 || true)
  if [ -z "$WEB_ADDRESS" ]; then
    WEB_ADDRESS=127.0.0.1
    WEB_FLAGS+=(--web-login)
  fi
fi
WEB_PASSWORD_FILE=$DEMO/web-password
(umask 077 && head -c 18 /dev/urandom | base64 >"$WEB_PASSWORD_FILE")
"${CTL[@]}" web user add demo <"$WEB_PASSWORD_FILE"
start_host() {
  e2e_spawn E2E_HOST_PID "$DEMO/recolta-host.log" "$P/recolta-host" --headless \
    --web-address "$WEB_ADDRESS" --web-port "$WEB_PORT" "${WEB_FLAGS[@]}"
}
say "Starting recolta-host --headless (the engine logs the recorders in at once and starts on their due day)"
start_host
WEB_URL=https://$WEB_ADDRESS:$WEB_PORT/
for _ in $(seq 100); do
  grep -q "web console" "$DEMO/recolta-host.log" 2>/dev/null && break
  sleep 0.1
done
WEB_FINGERPRINT=$(sed -n "s|.*web console at $WEB_URL (certificate SHA-256 \([0-9A-F:]*\)).*|\1|p" \
  "$DEMO/recolta-host.log" | head -n 1)
if [ -n "$WEB_FINGERPRINT" ]; then
  echo "  web console: $WEB_URL (while the host runs)"
  echo "    its certificate's SHA-256 fingerprint: $WEB_FINGERPRINT"
  echo "    log in as demo with the password in $WEB_PASSWORD_FILE"
else
  grep "web console" "$DEMO/recolta-host.log" >&2 || echo "  the host said nothing of its web console" >&2
fi
E2E_KILL_IN_PASS=$KILL

start=$SECONDS
if e2e_follow_backup "$DAY_LOG" 3 "$TIMEOUT" "${CTL[@]}"; then
  say "The three recorders' day backed up $((SECONDS - start)) s after the host started"
elif ! kill -0 "$E2E_HOST_PID" 2>/dev/null; then
  cat "$DEMO/recolta-host.log" >&2
  exit 1
fi

if [ -n "$BROWSER_CHECK" ]; then
  say "Looking at the web console in a browser"
  $BROWSER_CHECK "$WEB_URL" "$DEMO" "$WEB_FINGERPRINT" demo "$WEB_PASSWORD_FILE"
fi

say "Stopping the host and the simulator"
e2e_end "$E2E_HOST_PID" || true
e2e_end "$SIM_PID" || true
e2e_end "$ONVIF_PID" || true
tail -n 3 "$DEMO/recolta-host.log"

say "The backup tree"
(cd "$DEMO/disks" && find . -type f -printf '%10s  %p\n' | sort -k2)

say "Checking every server's day folder against its manifest with sha256sum -c"
checked=0
folders=0
while IFS= read -r -d '' folder; do
  folders=$((folders + 1))
  if [ ! -f "$folder/pieces.sha256" ]; then
    echo "  NO MANIFEST  ${folder#"$DEMO/disks/"}" >&2
  elif (cd "$folder" && sha256sum --strict --quiet -c pieces.sha256); then
    checked=$((checked + 1))
  else
    echo "  sha256sum -c FAILED  ${folder#"$DEMO/disks/"}" >&2
  fi
done < <(find "$DEMO/disks" -mindepth 4 -maxdepth 4 -type d -path '*/_VIDEO_BACKUP_/*' -print0)
echo "  sha256sum -c verified $checked of $folders day folders"
if [ "$checked" -ne "$folders" ] || [ "$folders" -eq 0 ]; then exit 1; fi
"${CTL[@]}" verify

say "The last lines of the system log"
"${CTL[@]}" log --limit 12

say "Checking every planned piece against the simulator's bytes, then playing each"
"$P/demo-check" --folder "$P" --sim-config "$DEMO/recorders.ini" --day "$DAY" \
  --video-cache "$DEMO/video-cache" --onvif-config "$DEMO/onvif.ini"

say "To watch the backup"
echo "  $P/Revue"
echo "  then choose disk D or E, the day $DAY, a server (Front gate, Yard or Depot) and a"
echo "  channel, press Find, select a file and press Play."

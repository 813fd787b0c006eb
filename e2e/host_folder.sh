#!/usr/bin/env bash
# One data folder used by several programs, as the service keeps it: a second
# recolta-host on the folder stops at once and names the first; recolta-ctl
# keeps working beside the host, and parameters it sets are taken up by the
# running engine; a language change and a restart keep the servers' plans,
# progress and parameters, while the old language's database stays.
#
#   e2e/host_folder.sh PROGRAM_FOLDER
set -euo pipefail

BIN=$(cd "$1" && pwd)
WORK=${RECOLTA_HOST_FOLDER_DIR:-$(mktemp -d)}

# shellcheck source=e2e/e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"

fail() {
  echo "FAIL: $*" >&2
  for log in "$WORK"/host*.log; do
    [ -f "$log" ] && { echo "-- $log" >&2; tail -n 20 "$log" >&2; }
  done
  echo "0 passed, 1 failed"
  exit 1
}

rm -rf "${WORK:?}/data" "$WORK/disks" "$WORK"/host*.log
mkdir -p "$WORK/data" "$WORK/disks/D"
D=$WORK/data
cp -a "$BIN/English" "$BIN/German" "$D/"
cat > "$D/Drives.ini" <<INI
[Drives]
D=$WORK/disks/D
INI
# A recorder nobody answers for: the configuration is what counts here.
cat > "$D/Host.ini" <<INI
[Gate]
Address=127.0.0.1
Port=1
User=admin
Password=gatepass
DeviceType=0
INI
chmod 600 "$D/Host.ini"
CTL=("$BIN/recolta-ctl" --folder "$D")
HOST=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$BIN/recolta-host" --headless
  --folder "$D")

"${CTL[@]}" params set SaveDisk_d YES >/dev/null
"${CTL[@]}" plan set Gate --type Motion --hours 8-9 --range "$DAY" "$DAY" >/dev/null
"${CTL[@]}" resume Gate --day "$DAY" >/dev/null
plan=$("${CTL[@]}" plan show Gate)
progress=$("${CTL[@]}" progress show)

logged() { "${CTL[@]}" log --limit 100000 2>/dev/null | grep -qF "$1"; }
started() { grep -q "drive D: -> $WORK/disks/D, enabled" "$1"; }

say "a second host on the folder"
e2e_spawn HOST_PID "$WORK/host1.log" "${HOST[@]}"
e2e_wait_until 60 started "$WORK/host1.log" || fail "the first host did not start"
start=$SECONDS
status=0
timeout 30 "${HOST[@]}" >"$WORK/host2.log" 2>&1 || status=$?
[ "$status" = 1 ] || fail "the second host ended with $status, not 1"
((SECONDS - start < 10)) || fail "the second host took $((SECONDS - start)) s to give up"
grep -qF "recolta-host: $D is in use by another recolta-host (pid $HOST_PID)" "$WORK/host2.log" ||
  fail "the second host does not name the first: $(cat "$WORK/host2.log")"
kill -0 "$HOST_PID" 2>/dev/null || fail "the first host ended"
echo "  the second host stopped at once, naming pid $HOST_PID"

say "params set while the host runs"
said=$("${CTL[@]}" params set DiskFull 1)
[[ "$said" == *"DiskFull=1  (when the disks are full, stop and sound the alarm)"* ]] ||
  fail "params set says: $said"
[[ "$said" == *"recolta-host (pid $HOST_PID) takes it up within 5 s"* ]] ||
  fail "params set does not name the running host: $said"
e2e_wait_until 15 logged "System parameter DiskFull=1 taken up" ||
  fail "the running engine did not take up DiskFull=1"
echo "  DiskFull=1 taken up by the running engine"

say "a language change and a restart"
said=$("${CTL[@]}" params set Language 918)
[[ "$said" == *"recolta-host (pid $HOST_PID) is running: restart it for the change"* ]] ||
  fail "the language change does not ask for a restart: $said"
e2e_end "$HOST_PID" || fail "the host did not stop cleanly"
e2e_spawn HOST_PID "$WORK/host3.log" "${HOST[@]}"
e2e_wait_until 60 started "$WORK/host3.log" ||
  fail "after the language change the host does not back up to D: any more"
e2e_wait_until 15 logged "Configuration database carried over to the new language" ||
  fail "the engine did not say it carried the configuration over"
[ -f "$D/German/Backup/BackupPara/AutoBackup.db" ] || fail "no database in the German folder"
[ -f "$D/English/Backup/BackupPara/AutoBackup.db" ] || fail "the English database is gone"
[ "$("${CTL[@]}" plan show Gate)" = "$plan" ] || fail "the plan changed: $("${CTL[@]}" plan show Gate)"
[ "$("${CTL[@]}" progress show)" = "$progress" ] || fail "the progress changed"
"${CTL[@]}" params show | grep -q "^DiskFull=1  " || fail "DiskFull was lost"
e2e_end "$HOST_PID" || fail "the host did not stop cleanly"
echo "  plan, progress and parameters came along; the English database stays"
echo "1 passed, 0 failed"

#!/usr/bin/env bash
# The offsite copy with real processes: recorder-sim, recolta-host --headless
# and the test cluster's gateway.
#
#   hosts      two hosts, each with its own folder and host prefix, back
#              their days up at the same time with the gateway stopped; one
#              is SIGKILLed with its pieces queued, and again in the middle
#              of a multipart upload once the gateway is back; in the end
#              every piece is in the one bucket once, under its own host's
#              prefix, with its checksum, and no upload is left unfinished.
#   disk-full  (root) a drive of 4 GiB and a few MiB on tmpfs and the gateway
#              stopped: the second day's backup releases the first day
#              before its copy was made; its queued pieces count as gone,
#              the second day's arrive once the gateway is back.
#
#   e2e/offsite_host_e2e.sh hosts|disk-full PROGRAM_FOLDER
# RECOLTA_CEPH_DIR names the running test cluster (ceph_cluster.sh start).
set -euo pipefail

MODE=$1
BIN=$(cd "$2" && pwd)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=${RECOLTA_OFFSITE_E2E_DIR:-$(mktemp -d)}/$MODE
CEPH=${RECOLTA_CEPH_DIR:?names the test cluster}
CLUSTER=$ROOT/offsite/testing/ceph_cluster.sh
# The exit status CTest counts as a skipped test.
SKIPPED=77

# shellcheck source=e2e/e2e_lib.sh
. "$ROOT/e2e/e2e_lib.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# shellcheck disable=SC1091
. "$CEPH/env"
BUCKET=e2e-$$-$MODE

if [ "$MODE" = disk-full ] && [ "$(id -u)" != 0 ]; then
  echo "needs root to mount a tmpfs drive: skipped"
  exit "$SKIPPED"
fi

# s3 METHOD PATH [CURL_ARG...]: one request to the bucket, the body on
# stdout. PATH is "/" and a key, or nothing, then "?" and a query.
s3() {
  local method=$1 key=${2%%\?*} query=
  [[ "$2" == *\?* ]] && query="?${2#*\?}"
  shift 2
  key=$(jq -rn --arg k "$key" '$k | split("/") | map(@uri) | join("/")')
  [ "$method" = HEAD ] && set -- -I "$@"
  curl -sS --fail-with-body -X "$method" --aws-sigv4 "aws:amz:us-east-1:s3" \
    --user "$CEPH_S3_ACCESS_KEY:$CEPH_S3_SECRET_KEY" -H "x-amz-content-sha256: UNSIGNED-PAYLOAD" \
    "$@" "$CEPH_S3_ENDPOINT/$BUCKET$key$query"
}
# xml_values TAG: the text of every <TAG> element of the XML on stdin.
xml_values() { { grep -o "<$1>[^<]*</$1>" || true; } | sed 's/<[^>]*>//g'; }
# Every key in the bucket below PREFIX, one a line, sorted.
bucket_keys() {
  s3 GET "?list-type=2&max-keys=1000&prefix=$(jq -rn --arg p "${1:-}" '$p | @uri')" |
    xml_values Key | sort
}
# Keys of the multipart uploads begun and neither completed nor aborted.
unfinished_uploads() { s3 GET "?uploads=" | xml_values Key | sort; }
# The parts the store holds of the one unfinished upload.
parts_stored() {
  local id
  id=$(s3 GET "?uploads=" | xml_values UploadId)
  [ -n "$id" ] || { echo 0; return; }
  # The upload may end between the two requests.
  { s3 GET "/$(unfinished_uploads)?uploadId=$id" || true; } | xml_values PartNumber | wc -l
}

GATEWAY_STOPPED=0
gateway_stop() {
  "$CLUSTER" rgw-stop "$CEPH"
  GATEWAY_STOPPED=1
}
gateway_start() {
  "$CLUSTER" rgw-start "$CEPH"
  GATEWAY_STOPPED=0
}
# The other tests of the cluster need the gateway.
gateway_back() { [ "$GATEWAY_STOPPED" = 0 ] || "$CLUSTER" rgw-start "$CEPH"; }
e2e_at_exit gateway_back

umount -l "$WORK/Depot/disks/D" 2>/dev/null || true
rm -rf "$WORK"
mkdir -p "$WORK"
s3 PUT "" >/dev/null

# host_folder NAME: a data folder for one host (recolta-host --folder), with
# drive D below it. Its recolta-ctl is ctl_NAME.
host_folder() {
  local folder=$WORK/$1
  mkdir -p "$folder/disks/D"
  cp -a "$BIN/SysPara.ini" "$BIN/English" "$folder/"
  printf '[Drives]\nD=%s\n' "$folder/disks/D" >"$folder/Drives.ini"
  eval "ctl_$1() { \"$BIN/recolta-ctl\" --folder \"$folder\" \"\$@\"; }"
  "ctl_$1" params set SaveDisk_d YES >/dev/null
  "ctl_$1" params set AutoReconInterval 1 >/dev/null
  "ctl_$1" params set DiskFull 0 >/dev/null
}

# host_ini NAME SIM_LOG SERVER...: the servers of the simulator as NAME's
# Host.ini.
host_ini() {
  local name=$1 log=$2 server
  shift 2
  for server in "$@"; do
    printf '[%s]\nAddress=127.0.0.1\nPort=%s\nUser=admin\nPassword=admin\nDeviceType=1\n\n' \
      "$server" "$(e2e_sim_port "$log" "$server")"
  done >"$WORK/$name/Host.ini"
  chmod 600 "$WORK/$name/Host.ini"
}

# offsite_on NAME PREFIX: the copy on, into the bucket; the secret on stdin.
offsite_on() {
  printf '%s\n' "$CEPH_S3_SECRET_KEY" |
    "ctl_$1" offsite set --on --endpoint "$CEPH_S3_ENDPOINT" --bucket "$BUCKET" \
      --access-key "$CEPH_S3_ACCESS_KEY" --secret-file - --prefix "$2"
}

# start_host NAME: recolta-host for NAME's folder; its process id in
# HOSTS[NAME].
declare -A HOSTS=()
start_host() {
  e2e_spawn "HOSTS[$1]" "$WORK/$1/host.log" "$BIN/recolta-host" --headless --folder "$WORK/$1"
}

# status_field NAME FIELD: a number from `offsite status` ("queue",
# "copied", "gone").
status_field() {
  local line
  line=$("ctl_$1" offsite status | grep "^$2" || true)
  line=${line#*: }
  echo "${line%% *}"
}
pending_is() { [ "$(status_field "$1" queue)" = "$2" ]; }
gone_is() { [ "$(status_field "$1" gone)" = "$2" ]; }
log_has() { "ctl_$1" log --limit 100000 | grep -qF -- "$2"; }

# local_keys NAME PREFIX: the object keys NAME's pieces on its drive must
# have, sorted.
local_keys() {
  (cd "$WORK/$1/disks/D" && find _VIDEO_BACKUP_ -type f -name '*.mp4' ! -name '~*' | sed "s|^|$2/|" | sort)
}

# check_bucket NAME PREFIX DAY: the bucket holds NAME's pieces of DAY below
# PREFIX, each once and with the local file's bytes, and `offsite verify`
# finds each as it should be.
check_bucket() {
  local name=$1 prefix=$2 day=$3 key file expected
  expected=$(local_keys "$name" "$prefix")
  [ -n "$expected" ] || fail "$name backed nothing up"
  diff <(echo "$expected") <(bucket_keys "$prefix/") ||
    fail "the bucket below $prefix/ differs from $name's pieces (< local, > bucket)"
  while read -r key; do
    file=$WORK/$name/disks/D/${key#"$prefix"/}
    [ "$(s3 GET "/$key" | sha256sum)" = "$(sha256sum <"$file")" ] ||
      fail "the stored $key differs from $file"
  done <<<"$expected"
  "ctl_$name" offsite verify "$day" >"$WORK/$name/verify.txt" ||
    fail "offsite verify $day on $name: $(cat "$WORK/$name/verify.txt")"
  [ "$(grep -c '^ok ' "$WORK/$name/verify.txt")" = "$(echo "$expected" | wc -l)" ] ||
    fail "offsite verify $day on $name does not show every piece ok: $(cat "$WORK/$name/verify.txt")"
  echo "  $name: $(echo "$expected" | wc -l) pieces below $prefix/, each once, verified"
}

# Generated filler, as fast as the loopback goes.
filler() { printf '[%s]\nport = 0\ndevice_type = 1\ncontent = filler\nchannels = %s\n' "$1" "$2"; }

hosts() {
  # North's 80 MB piece is sent as a multipart upload (above 64 MiB).
  {
    filler North 2
    echo "file = 1, $DAY_COMPACT, 080000-081000, 0, size=1500000"
    echo "file = 2, $DAY_COMPACT, 090000-091000, 0, size=900000"
    echo "file = 1, $DAY_COMPACT, 100000-103000, 0, size=80000000"
    filler South 2
    echo "file = 1, $DAY_COMPACT, 080000-081000, 0, size=1100000"
    echo "file = 2, $DAY_COMPACT, 083000-084000, 0, size=700000"
    echo "file = 2, $DAY_COMPACT, 100000-101000, 0, size=1300000"
  } >"$WORK/recorders.ini"
  e2e_start_sim SIM "$BIN/recorder-sim" "$WORK/recorders.ini" "$WORK/recorder-sim.log"
  local name
  for name in North South; do
    host_folder "$name"
    host_ini "$name" "$WORK/recorder-sim.log" "$name"
    "ctl_$name" plan set "$name" --type All --hours 8-10 --range "$DAY" "$DAY" >/dev/null
    "ctl_$name" resume "$name" --day "$DAY" >/dev/null
  done
  offsite_on North site-north
  offsite_on South site-south

  say "Both hosts started (they log in at their first reconnect pass), the gateway stopped"
  start_host North
  start_host South
  gateway_stop
  local start=$SECONDS
  for name in North South; do
    E2E_HOST_PID=${HOSTS[$name]}
    e2e_follow_backup "$DAY_LOG" 1 120 "ctl_$name" || fail "$name did not back its day up"
  done
  echo "  both days backed up $((SECONDS - start)) s after the start"
  for name in North South; do
    e2e_wait_until 20 pending_is "$name" 3 ||
      fail "$name's pieces are not pending: $("ctl_$name" offsite status)"
    "ctl_$name" offsite status | grep -q "^last error: Offsite Copy Failed, Will Retry" ||
      fail "$name's status does not tell why nothing is copied: $("ctl_$name" offsite status)"
  done
  "ctl_North" offsite status | sed 's/^/  /'

  say "SIGKILL of North with 3 pieces queued; the gateway and North started again"
  e2e_end "${HOSTS[North]}" KILL || true
  gateway_start
  [ -z "$(bucket_keys site-north/)" ] || fail "North's pieces reached the stopped gateway"
  start_host North

  say "North SIGKILLed again in the middle of its multipart upload"
  local big
  big=$(cd "$WORK/North/disks/D" && find _VIDEO_BACKUP_ -type f -size +64M | sed 's|^|site-north/|')
  [ -n "$big" ] || fail "no piece above 64 MiB on North"
  # Killed as soon as the upload is begun: its parts go four at a time and
  # the whole takes well under a second, so it is watched closely.
  local deadline=$((SECONDS + 60))
  until [ "$(unfinished_uploads)" = "$big" ]; do
    ((SECONDS < deadline)) || fail "North began no multipart upload"
    sleep 0.02
  done
  e2e_end "${HOSTS[North]}" KILL || true
  [ "$(unfinished_uploads)" = "$big" ] || fail "no upload of $big under way at the kill"
  s3 HEAD "/$big" -o /dev/null 2>/dev/null && fail "$big was complete before the kill"
  echo "  $big: killed with $(parts_stored) of its 5 parts stored"
  start_host North

  say "Both hosts copy what they queued"
  for name in North South; do
    e2e_wait_until 90 pending_is "$name" 0 || fail "$name's queue: $("ctl_$name" offsite status)"
  done
  e2e_end "${HOSTS[North]}" || fail "North did not stop cleanly"
  e2e_end "${HOSTS[South]}" || fail "South did not stop cleanly"
  for name in North South; do
    "ctl_$name" offsite status | grep -qx "last error: none" ||
      fail "$name still reports an error: $("ctl_$name" offsite status)"
  done
  check_bucket North site-north "$DAY"
  check_bucket South site-south "$DAY"
  [ "$(bucket_keys | grep -v '^site-north/' | grep -cv '^site-south/')" = 0 ] ||
    fail "keys outside the two prefixes: $(bucket_keys)"
  [ -z "$(unfinished_uploads)" ] || fail "unfinished uploads left: $(unfinished_uploads)"
  s3 HEAD "/$big" | grep -qi '^etag: "[0-9a-f]*-5"' || fail "$big was not stored in 5 parts"
}

disk_full() {
  local first second
  first=$(date -d '2 days ago' +%F)
  second=$DAY
  {
    filler Depot 1
    for day in "$(date -d "$first" +%Y%m%d)" "$DAY_COMPACT"; do
      echo "file = 1, $day, 080000-081000, 0, size=3000000"
      echo "file = 1, $day, 090000-091000, 0, size=3000000"
    done
  } >"$WORK/recorders.ini"
  e2e_start_sim SIM "$BIN/recorder-sim" "$WORK/recorders.ini" "$WORK/recorder-sim.log"
  host_folder Depot
  # Room for the first day and one piece of the second above the 4 GiB the
  # engine keeps free; the second day's second piece runs the drive low.
  mount -t tmpfs -o size=$(((4 << 30) + (10 << 20))) tmpfs "$WORK/Depot/disks/D"
  e2e_at_exit "umount -l '$WORK/Depot/disks/D'"
  host_ini Depot "$WORK/recorder-sim.log" Depot
  ctl_Depot plan set Depot --type All --hours 8-9 --range "$first" "$second" >/dev/null
  ctl_Depot resume Depot --day "$first" >/dev/null
  offsite_on Depot depot

  say "The host started, the gateway stopped; two days go onto a drive with room for three pieces"
  start_host Depot
  gateway_stop
  E2E_HOST_PID=${HOSTS[Depot]}
  e2e_follow_backup "$DAY_LOG" 1 120 ctl_Depot || fail "the second day was not backed up"
  local released
  released="D:\\_VIDEO_BACKUP_\\$(date -d "$first" +%Y%m%d)"
  log_has Depot "Release Disk ($released) Before Its Offsite Copy Was Complete." ||
    fail "no release of $released before its copy in the log"
  log_has Depot "Release Disk ($released) Successfully." || fail "$released was not released"
  [ ! -e "$WORK/Depot/disks/D/_VIDEO_BACKUP_/$(date -d "$first" +%Y%m%d)" ] ||
    fail "the released day is still on the drive"
  [ "$(local_keys Depot depot | grep -c "/$DAY_COMPACT/")" = 2 ] ||
    fail "the second day is not complete: $(local_keys Depot depot)"

  say "The released day's queued pieces are gone, the second day's wait"
  e2e_wait_until 40 gone_is Depot 2 ||
    fail "the released pieces are not counted gone: $(ctl_Depot offsite status)"
  pending_is Depot 2 || fail "the second day's pieces are not pending: $(ctl_Depot offsite status)"
  [ "$(ctl_Depot log --limit 100000 | grep -c "Gone Before It Was Copied")" = 2 ] ||
    fail "the log does not name the two pieces gone"
  ctl_Depot offsite status | sed 's/^/  /'

  say "The gateway back: the second day arrives"
  gateway_start
  e2e_wait_until 60 pending_is Depot 0 || fail "the queue: $(ctl_Depot offsite status)"
  e2e_end "${HOSTS[Depot]}" || fail "the host did not stop cleanly"
  check_bucket Depot depot "$second"
  ctl_Depot offsite verify "$first" >"$WORK/Depot/verify-first.txt" &&
    fail "offsite verify passes the released day"
  [ "$(grep -c '^missing ' "$WORK/Depot/verify-first.txt")" = 2 ] ||
    fail "offsite verify of the released day: $(cat "$WORK/Depot/verify-first.txt")"
}

case "$MODE" in
  hosts) hosts ;;
  disk-full) disk_full ;;
  *) fail "no mode $MODE" ;;
esac
echo "1 passed, 0 failed"

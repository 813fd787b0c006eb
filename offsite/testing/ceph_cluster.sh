#!/usr/bin/env bash
# A throw-away single-node object store for the tests: one monitor, one
# memory-backed OSD and one gateway, as plain processes below a folder, on
# loopback and on free ports.
#
#   ceph_cluster.sh start DIR      the cluster, a user, DIR/env with the endpoint
#   ceph_cluster.sh stop DIR       every daemon, then DIR is removed
#   ceph_cluster.sh rgw-stop DIR   the gateway only (for fault tests)
#   ceph_cluster.sh rgw-start DIR  the gateway again, on the same port
set -euo pipefail

ACCESS_KEY=recoltatestaccess
SECRET_KEY=recoltatestsecret0123456789

free_port() {
  local port
  for _ in $(seq 1 200); do
    port=$((20000 + RANDOM % 30000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

wait_for() {  # seconds command...
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

stop_pidfile() {
  local file=$1 pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  kill -TERM "$pid" 2>/dev/null || { rm -f "$file"; return 0; }
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || { rm -f "$file"; return 0; }
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  rm -f "$file"
}

start_rgw() {
  local dir=$1
  # shellcheck disable=SC1091
  . "$dir/env"
  radosgw -c "$dir/ceph.conf" -n client.rgw --pid-file "$dir/rgw.pid" \
    --log-file "$dir/rgw.log" >>"$dir/daemons.out" 2>&1
  wait_for 60 curl -sf -o /dev/null "$CEPH_S3_ENDPOINT/"
}

start() {
  local dir=$1
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  local mon_port rgw_port fsid
  mon_port=$(free_port)
  rgw_port=$(free_port)
  fsid=$(cat /proc/sys/kernel/random/uuid)
  mkdir -p "$dir/mon" "$dir/osd" "$dir/run"
  cat >"$dir/ceph.conf" <<CONF
[global]
fsid = $fsid
mon host = [v2:127.0.0.1:$mon_port]
mon initial members = a
public addr = 127.0.0.1
cluster addr = 127.0.0.1
ms bind msgr1 = false
auth cluster required = none
auth service required = none
auth client required = none
ms mon client mode = crc secure
osd objectstore = memstore
memstore device bytes = 2147483648
osd pool default size = 1
osd pool default min size = 1
osd pool default pg num = 8
osd pool default pgp num = 8
mon allow pool size one = true
mon allow pool delete = true
paxos propose interval = 0.05
mon osd full ratio = 0.99
osd crush chooseleaf type = 0
run dir = $dir/run
admin socket = $dir/run/\$name.asok
log file = $dir/\$name.log
mon data = $dir/mon
osd data = $dir/osd
keyring = $dir/keyring
[client.rgw]
rgw frontends = beast endpoint=127.0.0.1:$rgw_port
rgw data = $dir/rgw
rgw dns name = 127.0.0.1
CONF
  cat >"$dir/env" <<ENV
CEPH_S3_ENDPOINT=http://127.0.0.1:$rgw_port
CEPH_S3_ACCESS_KEY=$ACCESS_KEY
CEPH_S3_SECRET_KEY=$SECRET_KEY
CEPH_CONF=$dir/ceph.conf
ENV
  local conf=(-c "$dir/ceph.conf")
  ceph-authtool --create-keyring "$dir/keyring" --gen-key -n mon. --cap mon 'allow *' >/dev/null
  monmaptool --create --fsid "$fsid" --addv a "[v2:127.0.0.1:$mon_port]" "$dir/monmap" >/dev/null
  ceph-mon "${conf[@]}" --mkfs -i a --monmap "$dir/monmap" >>"$dir/daemons.out" 2>&1
  ceph-mon "${conf[@]}" -i a --pid-file "$dir/mon.pid" >>"$dir/daemons.out" 2>&1
  wait_for 30 ceph "${conf[@]}" --connect-timeout 2 mon stat
  local id
  id=$(ceph "${conf[@]}" osd create)
  ceph-osd "${conf[@]}" -i "$id" --mkfs >>"$dir/daemons.out" 2>&1
  ceph-osd "${conf[@]}" -i "$id" --pid-file "$dir/osd.pid" >>"$dir/daemons.out" 2>&1
  wait_for 60 sh -c "ceph ${conf[*]} osd stat | grep -q '1 up'"
  start_rgw "$dir"
  radosgw-admin "${conf[@]}" user create --uid=recolta --display-name=recolta \
    --access-key="$ACCESS_KEY" --secret-key="$SECRET_KEY" >/dev/null
}

stop() {
  local dir=$1
  [ -d "$dir" ] || return 0
  stop_pidfile "$dir/rgw.pid" &
  stop_pidfile "$dir/osd.pid" &
  stop_pidfile "$dir/mon.pid" &
  wait
  rm -rf "$dir"
}

case "${1:-}" in
  start) stop "$2"; start "$2" ;;
  stop) stop "$2" ;;
  rgw-stop) stop_pidfile "$2/rgw.pid" ;;
  rgw-start) start_rgw "$2" ;;
  *) echo "usage: $0 start|stop|rgw-stop|rgw-start DIR" >&2; exit 2 ;;
esac

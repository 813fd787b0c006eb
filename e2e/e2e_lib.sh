# Shell helpers of the end-to-end tests, sourced by the scripts beside it:
# background processes stopped at exit, the simulators' ports as they report
# them, waiting for a condition, and following a host's backup in the
# system log.
# shellcheck shell=bash

# Yesterday, the day the tests back up: 2026-12-18, 20261218, and as the
# engine's log writes it (2026-12-8 for the 8th).
# shellcheck disable=SC2034 # used by the scripts that source this file
DAY=$(date -d yesterday +%F)
DAY_COMPACT=$(date -d yesterday +%Y%m%d)
DAY_LOG=$(date -d yesterday +%Y-%-m-%-d)

say() { printf '\n== %s\n' "$*"; }

# e2e_fail_showing LOG MESSAGE...: MESSAGE and the end of LOG, then the
# test's failure.
e2e_fail_showing() {
  local log=$1
  shift
  echo "FAIL: $*" >&2
  [ -f "$log" ] && tail -n 30 "$log" >&2
  echo "0 passed, 1 failed"
  exit 1
}

# Processes started with e2e_spawn, stopped (SIGTERM, then waited for) at
# exit in the reverse order; commands of e2e_at_exit run after them.
E2E_PIDS=()
E2E_EXIT_COMMANDS=()
e2e_at_exit() { E2E_EXIT_COMMANDS+=("$*"); }
e2e_cleanup() {
  local i pid
  for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${E2E_PIDS[$i]}
    kill "$pid" 2>/dev/null && { wait "$pid" 2>/dev/null || true; }
  done
  for ((i = ${#E2E_EXIT_COMMANDS[@]} - 1; i >= 0; i--)); do
    eval "${E2E_EXIT_COMMANDS[$i]}" || true
  done
  true
}
trap e2e_cleanup EXIT

# e2e_spawn VAR LOG COMMAND...: COMMAND in the background, its output
# appended to LOG, its process id in VAR.
e2e_spawn() {
  local var=$1 log=$2
  shift 2
  "$@" >>"$log" 2>&1 &
  E2E_PIDS+=("$!")
  printf -v "$var" '%s' "$!"
}

# e2e_end PID [SIGNAL]: sends SIGNAL (TERM) and waits; the exit status of
# the process.
e2e_end() {
  local pid=$1 signal=${2:-TERM} status=0 i kept=()
  kill "-$signal" "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || status=$?
  for i in "${E2E_PIDS[@]}"; do [ "$i" = "$pid" ] || kept+=("$i"); done
  E2E_PIDS=("${kept[@]}")
  return "$status"
}

# e2e_wait_until SECONDS COMMAND...: polls COMMAND every 0.2 s; false when
# it did not succeed in time.
e2e_wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# e2e_start_sim VAR PROGRAM CONFIG LOG [ARG...]: a simulator (recorder-sim,
# onvif-sim) serving CONFIG, started in the background; returns once every
# recorder of CONFIG says where it listens. The process id in VAR.
e2e_start_sim() {
  local var=$1 program=$2 config=$3 log=$4
  shift 4
  local sections
  sections=$(grep -c '^\[' "$config")
  e2e_spawn "$var" "$log" "$program" --config "$config" "$@"
  e2e_wait_until 30 e2e_sims_listening "$log" "$sections" || {
    cat "$log" >&2
    echo "$program did not start" >&2
    exit 1
  }
}
e2e_sims_listening() { [ "$(grep -c '^recorder \[.*\] listening on ' "$1")" -ge "$2" ]; }

# e2e_sim_port LOG NAME: the port the simulator's recorder NAME listens on
# (each binds port 0 when its configuration says so, and tells the port).
e2e_sim_port() {
  local prefix="recorder [$2] listening on "
  local line
  line=$(grep -F "$prefix" "$1" | tail -n 1)
  line=${line#"$prefix"}
  line=${line#*:}
  echo "${line%% *}"
}

# e2e_follow_backup DAY_LOG ENDS TIMEOUT CTL...: prints the engine's lines
# about logins, downloads and passes as CTL (recolta-ctl and its folder)
# shows them, until ENDS passes of DAY_LOG ("2026-12-18", no leading zeros)
# ended normally; false after TIMEOUT s or when the process E2E_HOST_PID
# ends. With E2E_KILL_IN_PASS=1, the host is killed with SIGKILL after the
# first finished download and started again by the script's start_host
# (E2E_KILL_IN_PASS is then "done").
e2e_follow_backup() {
  local dayLog=$1 ends=$2 timeout=$3
  shift 3
  local seen=0 finished=0 start=$SECONDS i lines
  while :; do
    if ! kill -0 "$E2E_HOST_PID" 2>/dev/null; then
      echo "recolta-host ended unexpectedly" >&2
      return 1
    fi
    mapfile -t lines < <("$@" log --limit 100000 2>/dev/null || true)
    for ((i = seen; i < ${#lines[@]}; i++)); do
      case "${lines[$i]}" in
        *"Download Success"* | *"Download Fail"* | *"Backup Plan"* | *"Login"* | *ERROR:*) echo "  ${lines[$i]}" ;;
      esac
    done
    seen=${#lines[@]}
    if [ "${E2E_KILL_IN_PASS:-0}" = 1 ] && printf '%s\n' "${lines[@]}" | grep -q "Download Success"; then
      say "Killing recolta-host with SIGKILL in the middle of the pass, and starting it again"
      e2e_end "$E2E_HOST_PID" KILL || true
      E2E_KILL_IN_PASS="done"
      start_host
    fi
    finished=$(printf '%s\n' "${lines[@]}" | grep -c "Backup Plan End (THREAD_NORMAL_EXIT), Date: $dayLog" || true)
    [ "$finished" -ge "$ends" ] && return 0
    if ((SECONDS - start > timeout)); then
      echo "the day was not backed up within $timeout s" >&2
      return 1
    fi
    sleep 1
  done
}

# e2e_gate_and_shed PROGRAM_FOLDER WORK RATE: two simulated recorders of the
# protocol, started (process id in SIM_PID): Gate with yesterday's 08:00-08:10
# recording at RATE bytes a second (0: as fast as it goes), Shed with none;
# and a Host.ini with Gate's password and a wrong one for Shed. Writes
# WORK/gate.ini (Gate's configuration, for demo-check) and WORK/recorders.ini.
e2e_gate_and_shed() {
  local folder=$1 work=$2 rate=$3 gate shed port1 port2
  # The recorders keep verifiers of their passwords, never the passwords.
  gate=$("$folder/recorder-sim" --hash-password admin <<<gatepass)
  shed=$("$folder/recorder-sim" --hash-password admin <<<shedpass)
  cat >"$work/gate.ini" <<INI
[Gate]
port = 0
device_type = 0
user = admin
$gate
channels = 1
right = 1
rate = $rate
format_mark = IMKH
daily = *, $DAY_COMPACT-$DAY_COMPACT, 080000-081000, 0
INI
  {
    cat "$work/gate.ini"
    printf '\n[Shed]\nport = 0\ndevice_type = 0\nuser = admin\n%s\nchannels = 1\nright = 1\n' \
      "$shed"
  } >"$work/recorders.ini"
  e2e_start_sim SIM_PID "$folder/recorder-sim" "$work/recorders.ini" "$work/recorder-sim.log"
  port1=$(e2e_sim_port "$work/recorder-sim.log" Gate)
  port2=$(e2e_sim_port "$work/recorder-sim.log" Shed)
  cat >"$folder/Host.ini" <<INI
[Gate]
Address=127.0.0.1
Port=$port1
User=admin
Password=gatepass
DeviceType=0

[Shed]
Address=127.0.0.1
Port=$port2
User=admin
Password=not-the-password
DeviceType=0
INI
  chmod 600 "$folder/Host.ini"
}

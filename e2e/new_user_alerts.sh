#!/usr/bin/env bash
# The README's walk-through of a new installation, step by step, with the
# program folder standing for /var/lib/recolta: two recorders in Host.ini
# (one with a wrong password), a drive, alerts by mail to a mail server on
# loopback, each entry tried with recolta-ctl test, a test alert, the host
# started. It must mail the refused login once, show the status in plain
# words, back the day up, and after a kill mail that the engine had stopped.
#
#   e2e/new_user_alerts.sh PROGRAM_FOLDER SOURCE_DIR
set -euo pipefail

BIN=$(cd "$1" && pwd)
SRC=$(cd "$2" && pwd)
WORK=${RECOLTA_ALERTS_E2E_DIR:-$(mktemp -d)}
TIMEOUT=${RECOLTA_ALERTS_E2E_TIMEOUT:-120}

# shellcheck source=e2e/e2e_lib.sh
. "$(dirname "$0")/e2e_lib.sh"

fail() { e2e_fail_showing "$WORK/host.log" "$@"; }
if ! /usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null; then
  echo "skipped: python3-aiosmtpd is not installed (./run setup)"
  exit 0
fi

rm -rf "${WORK:?}/bin" "$WORK/disks" "$WORK/mail"
rm -f "$WORK/recorder-sim.log" "$WORK/host.log" "$WORK/mail.log"
mkdir -p "$WORK/disks/D" "$WORK/mail"
cp -a "$BIN" "$WORK/bin"
P=$WORK/bin
rm -rf "$P"/*/Backup/BackupPara "$P/logdata" "$P/status.json" "$P/Stowage.txt" "$P/Host.ini" \
  "$P/Alerts.ini" "$P/engine.running"
CTL=("$P/recolta-ctl" --folder "$P")
export XDG_CONFIG_HOME=$WORK/config

# The mail server the alerts go to.
e2e_spawn MAIL_PID "$WORK/mail.log" /usr/bin/python3 "$SRC/alerts/testing/smtp_receiver.py" \
  "$WORK/mail"
e2e_wait_until 20 grep -q '^listening ' "$WORK/mail.log" || fail "the mail server did not start"
MAIL_PORT=$(awk '/^listening /{print $2; exit}' "$WORK/mail.log")

say "Host.ini: the recorders"
# Gate with yesterday's recordings, Shed whose password in Host.ini is wrong.
e2e_gate_and_shed "$P" "$WORK" 0

say "Drives.ini: the backup drive"
printf '[Drives]\nD=%s\n' "$WORK/disks/D" > "$P/Drives.ini"
"${CTL[@]}" params set SaveDisk_d YES >/dev/null
"${CTL[@]}" plan set Gate --type All --hours 8 --range "$DAY" "$DAY" >/dev/null
"${CTL[@]}" resume Gate --day "$DAY" >/dev/null

say "each entry tried"
"${CTL[@]}" test Gate | tee "$WORK/test-gate.txt" || fail "recolta-ctl test Gate failed"
grep -q "^search $DAY: ok, 1 recording" "$WORK/test-gate.txt" || fail "no recording of $DAY seen"
if "${CTL[@]}" test Shed > "$WORK/test-shed.txt"; then fail "recolta-ctl test Shed passed"; fi
grep -q "check the user and password in Host.ini" "$WORK/test-shed.txt" ||
  fail "the wrong password was not named: $(cat "$WORK/test-shed.txt")"

say "alerts by mail"
printf 'unused\n' | "${CTL[@]}" alerts set --mail-server "127.0.0.1:$MAIL_PORT" \
  --mail-security none --mail-from recolta@example.com --mail-to ops@example.com,night@example.com \
  --host-name walkthrough >/dev/null
"${CTL[@]}" alerts test | tee "$WORK/alerts-test.txt"
grep -qx "mail: works" "$WORK/alerts-test.txt" || fail "the test alert was not sent"
e2e_wait_until 10 test -e "$WORK/mail/1.eml" || fail "no test mail arrived"
grep -q "Subject: \[Recolta walkthrough\] Test alert" "$WORK/mail/1.eml" || fail "not the test mail"

say "the host started"
e2e_spawn HOST_PID "$WORK/host.log" \
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$P/recolta-host" --headless
mails_with() { grep -l "$1" "$WORK"/mail/*.eml 2>/dev/null | wc -l; }
have_mail() { [ "$(mails_with "$1")" -ge 1 ]; }
e2e_wait_until 60 have_mail 'Problem: login refused, Shed' ||
  fail "no mail about Shed's refused login"
grep -l 'Problem: login refused, Shed' "$WORK"/mail/*.eml | xargs grep -q "check them in Host.ini" ||
  fail "the mail does not say what to do"

say "status in plain words"
e2e_wait_until 30 sh -c "'${CTL[0]}' --folder '$P' status | grep -q 'not logged in: cannot log in to the recorder: refused'" ||
  fail "the status does not say why Shed is not logged in: $("${CTL[@]}" status)"
"${CTL[@]}" status --json | grep -q '"last_error_text": "cannot log in to the recorder: refused' ||
  fail "status.json has no plain words"

say "the first backup"
start=$SECONDS
until "${CTL[@]}" log --limit 100000 2>/dev/null |
  grep -q "Backup Plan End (THREAD_NORMAL_EXIT), Date: $DAY_LOG"; do
  kill -0 "$HOST_PID" 2>/dev/null || fail "recolta-host ended"
  ((SECONDS - start > TIMEOUT)) && fail "the day was not backed up within $TIMEOUT s"
  sleep 1
done
"$P/demo-check" --folder "$P" --sim-config "$WORK/gate.ini" --day "$DAY" ||
  fail "the backed-up day is not complete"
[ "$(mails_with 'Problem: login refused, Shed')" = 1 ] || fail "the refused login was mailed again"

say "a crash is told at the next start"
e2e_end "$HOST_PID" KILL || true
e2e_spawn HOST_PID "$WORK/host.log" \
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$P/recolta-host" --headless
e2e_wait_until 30 have_mail 'Notice: engine stopped unexpectedly' ||
  fail "no mail that the engine had stopped"
e2e_end "$HOST_PID" || fail "the host did not stop cleanly"
[ ! -e "$P/engine.running" ] || fail "a clean stop left the run mark"
grep -q "ops@example.com" "$WORK/mail/1.rcpt" && grep -q "night@example.com" "$WORK/mail/1.rcpt" ||
  fail "not every recipient got the mail"
echo "1 passed, 0 failed"

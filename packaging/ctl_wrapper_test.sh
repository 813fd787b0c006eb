#!/bin/sh
# The recolta-ctl wrapper run as root: a secret file that only root can read
# reaches the tool, which runs as another user, on its standard input.
#
#   ctl_wrapper_test.sh WRAPPER.in
#
# The wrapper's program is a stand-in that reports what it was given, and
# runuser is one that drops to nobody, as the real one drops to recolta.
set -eu
TEMPLATE=$1
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
  echo "skipped: needs root and setpriv"
  exit 0
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
chmod 0755 "$WORK"
mkdir -m 0755 "$WORK/opt" "$WORK/bin"
mkdir -m 0700 "$WORK/root"
printf 'root-only-secret\n' > "$WORK/root/offsite.secret"
printf 'second-secret\n' > "$WORK/root/mail.secret"

# The stand-in tool: its arguments, then each secret as it can read it.
cat > "$WORK/opt/recolta-ctl" <<'TOOL'
#!/bin/sh
echo "user: $(id -un)"
echo "args: $*"
take=0
for arg in "$@"; do
  if [ "$take" -eq 1 ]; then
    if [ "$arg" = "-" ]; then
      IFS= read -r line && echo "secret: $line"
    else
      echo "secret: $(head -n 1 "$arg" 2>/dev/null || echo UNREADABLE)"
    fi
    take=0
    continue
  fi
  case "$arg" in *-file) take=1 ;; esac
done
TOOL
cat > "$WORK/bin/runuser" <<'DROP'
#!/bin/sh
[ "$1" = "-u" ] && shift 2
[ "$1" = "--" ] && shift
exec setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
DROP
chmod 0755 "$WORK/opt/recolta-ctl" "$WORK/bin/runuser"
sed -e "s|@RECOLTA_INSTALL_DIR@|$WORK/opt|g" -e "s|@RECOLTA_DATA_DIR@|$WORK/data|g" \
  "$TEMPLATE" > "$WORK/bin/recolta-ctl"
chmod 0755 "$WORK/bin/recolta-ctl"

fail() {
  echo "FAIL: $*" >&2
  echo "$out" >&2
  exit 1
}

out=$(PATH="$WORK/bin:$PATH" recolta-ctl offsite set --on --secret-file "$WORK/root/offsite.secret" \
  --bucket b)
echo "$out" | grep -qx "user: nobody" || fail "the tool did not run as the service's user"
echo "$out" | grep -qx "secret: root-only-secret" || fail "the root-only secret did not arrive"
echo "$out" | grep -q -- "--secret-file - --bucket b" || fail "the other arguments changed"

out=$(PATH="$WORK/bin:$PATH" recolta-ctl alerts set --mail-password-file "$WORK/root/mail.secret" \
  --webhook-secret-file "$WORK/root/offsite.secret")
[ "$(echo "$out" | grep '^secret: ')" = "secret: second-secret
secret: root-only-secret" ] || fail "two secrets did not arrive in order"

out=$(echo typed | PATH="$WORK/bin:$PATH" recolta-ctl offsite set --secret-file -)
echo "$out" | grep -qx "secret: typed" || fail "standard input did not pass through"

if out=$(PATH="$WORK/bin:$PATH" recolta-ctl offsite set --secret-file "$WORK/nothing" 2>&1); then
  fail "a missing file was accepted"
fi
echo "$out" | grep -q "cannot read $WORK/nothing" || fail "a missing file was not named"
echo "ok"

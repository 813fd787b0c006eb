#!/usr/bin/env bash
# Builds the Debian packages of a build folder, unpacks them into a scratch
# root and checks what an installation gets: the program folder, the unit
# (systemd-analyze verify), the man pages, the dependencies, and the data
# folder the package's postinst lays out, with its modes.
#
#   packaging/check_packages.sh BUILD_DIR
set -uo pipefail
BUILD=$(cd "$1" && pwd)
ROOT=$(mktemp -d)
trap 'rm -rf "$ROOT"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
mode() { stat -c %a "$1" 2>/dev/null; }

rm -rf "$BUILD/packages"
(cd "$BUILD" && cpack -G DEB >"$ROOT/cpack.log" 2>&1) || {
  cat "$ROOT/cpack.log" >&2
  echo "0 passed, 1 failed"
  exit 1
}
ENGINE=$(ls "$BUILD"/packages/recolta_*.deb)
REVUE=$(ls "$BUILD"/packages/recolta-revue_*.deb)
mkdir -p "$ROOT/fs" "$ROOT/control"
dpkg -x "$ENGINE" "$ROOT/fs"
dpkg -x "$REVUE" "$ROOT/fs"
dpkg-deb -e "$ENGINE" "$ROOT/control"

O=$ROOT/fs/opt/recolta
for f in recolta-host recolta-ctl Revue; do
  [ -x "$O/$f" ] || fail "no program $f"
  [ "$(mode "$O/$f")" = 755 ] || fail "$f has mode $(mode "$O/$f")"
done
for f in libRecolta.so libplatform.so libLinkwell.so libPlayCtrl.so libdhplay.so libNVPlayM4.so \
  libZRA_MP4Play.so English/Backup/TextRes.ini German/Backup/ControlPos.ini defaults/Drives.ini \
  defaults/SysPara.ini defaults/Host.ini; do
  [ -f "$O/$f" ] || fail "no $f in the program folder"
done
# Nothing in the package is writable by anyone but root.
found=$(find "$ROOT/fs" -perm /022 ! -type l)
[ -z "$found" ] || fail "group- or world-writable: $found"
for page in recolta-host recolta-ctl Revue; do
  f=$ROOT/fs/usr/share/man/man1/$page.1
  [ -f "$f" ] || fail "no man page $page.1"
  grep -q "print the version and exit" "$f" 2>/dev/null || fail "$page.1 lacks the options"
done
[ -x "$ROOT/fs/usr/bin/recolta-ctl" ] || fail "no recolta-ctl in /usr/bin"
# The programs find their libraries in the program folder.
missing=$(LD_LIBRARY_PATH= ldd "$O/recolta-host" "$O/Revue" "$O/recolta-ctl" | grep "not found")
[ -z "$missing" ] || fail "unresolved libraries: $missing"
"$O/recolta-ctl" --version | grep -q "^recolta-ctl (Recolta)" || fail "installed recolta-ctl does not run"

depends=$(dpkg-deb -f "$ENGINE" Depends)
for d in libqt6widgets6 libsqlite3-0 libsodium23 adduser; do
  [[ "$depends" == *"$d"* ]] || fail "the engine package does not depend on $d: $depends"
done
depends=$(dpkg-deb -f "$REVUE" Depends)
for d in libavcodec "recolta (="; do
  [[ "$depends" == *"$d"* ]] || fail "the Revue package does not depend on $d: $depends"
done

UNIT=$ROOT/fs/lib/systemd/system/recolta-host.service
[ -f "$UNIT" ] || fail "no unit"
for line in "ExecStart=/opt/recolta/recolta-host --headless --folder /var/lib/recolta" \
  "User=recolta" "Restart=on-failure" "KillSignal=SIGTERM" "ProtectSystem=strict" \
  "ProtectHome=yes" "NoNewPrivileges=yes" "PrivateTmp=yes" "ReadWritePaths=/var/lib/recolta"; do
  grep -qxF "$line" "$UNIT" || fail "the unit lacks $line"
done
# verify needs the unit's user, programs and the system's own units in the
# root it looks at.
mkdir -p "$ROOT/fs/etc" "$ROOT/fs/usr/lib/systemd"
cp -rn /lib/systemd/system "$ROOT/fs/usr/lib/systemd/" 2>/dev/null
cp /etc/passwd /etc/group "$ROOT/fs/etc/"
grep -q "^recolta:" "$ROOT/fs/etc/passwd" ||
  echo "recolta:x:998:998::/var/lib/recolta:/usr/sbin/nologin" >>"$ROOT/fs/etc/passwd"
grep -q "^recolta:" "$ROOT/fs/etc/group" || echo "recolta:x:998:" >>"$ROOT/fs/etc/group"
if ! out=$(SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no --root="$ROOT/fs" \
  "$ROOT/fs/lib/systemd/system/recolta-host.service" 2>&1); then
  fail "systemd-analyze verify: $out"
elif printf '%s\n' "$out" | grep -i "recolta-host.service" | grep -qiv "bus\|dbus"; then
  fail "systemd-analyze verify warns: $out"
fi

# How exposed the service is, by systemd's own measure (0 best, 10 worst).
for line in "SystemCallFilter=@system-service" "ProtectProc=invisible" "ProcSubset=pid" \
  "MemoryDenyWriteExecute=yes" "RestrictNamespaces=yes" "RemoveIPC=yes" "PrivateUsers=yes" \
  "CapabilityBoundingSet="; do
  grep -qxF "$line" "$UNIT" || fail "the unit lacks $line"
done
if exposure=$(systemd-analyze security --offline=yes --root="$ROOT/fs" recolta-host.service 2>&1 |
  sed -n 's/.*Overall exposure level for recolta-host.service: \([0-9.]*\).*/\1/p') &&
  [ -n "$exposure" ]; then
  echo "systemd-analyze security: recolta-host.service exposure $exposure"
  awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "the unit's exposure is $exposure, above 2.0"
else
  echo "systemd-analyze security cannot score the unit here: not checked"
fi

# The postinst on the scratch root, with the user taken as made and file
# owners left to root (the check runs where there is no such user).
mkdir -p "$ROOT/stub"
cat >"$ROOT/stub/install" <<'STUB'
#!/bin/sh
args=""
while [ $# -gt 0 ]; do
  case "$1" in
    -o | -g) shift 2 ;;
    *) args="$args \"$1\""; shift ;;
  esac
done
eval exec /usr/bin/install $args
STUB
printf '#!/bin/sh\nexit 0\n' >"$ROOT/stub/getent"
printf '#!/bin/sh\necho "$0 $*" >>%s/calls\n' "$ROOT" >"$ROOT/stub/adduser"
cp "$ROOT/stub/adduser" "$ROOT/stub/addgroup"
chmod +x "$ROOT/stub"/*
postinst() { PATH="$ROOT/stub:$PATH" DPKG_ROOT="$ROOT/fs" sh "$ROOT/control/postinst" "$@"; }
postinst configure "" || fail "postinst configure failed"
D=$ROOT/fs/var/lib/recolta
[ "$(mode "$D")" = 750 ] || fail "the data folder has mode $(mode "$D")"
[ "$(mode "$D/C")" = 750 ] || fail "the default drive folder has mode $(mode "$D/C")"
for f in Drives.ini SysPara.ini English/Backup/TextRes.ini; do
  [ "$(mode "$D/$f")" = 640 ] || fail "$f in the data folder has mode $(mode "$D/$f")"
done
# The mode the host asks for, so a fresh install does not warn about itself.
[ "$(mode "$D/Host.ini")" = 600 ] || fail "Host.ini in the data folder has mode $(mode "$D/Host.ini")"
grep -q "^; DeviceType=5" "$D/Host.ini" || fail "the default Host.ini does not show device type 5"
[ "$(mode "$D/English")" = 750 ] || fail "the language folder has mode $(mode "$D/English")"
# An upgrade keeps the user's files.
echo "[Drives]" >"$D/Drives.ini"
echo "; mine" >"$D/Host.ini"
mkdir -p "$D/English/Backup/BackupPara"
echo db >"$D/English/Backup/BackupPara/AutoBackup.db"
postinst configure 1.0.0 || fail "postinst of an upgrade failed"
[ "$(cat "$D/Drives.ini")" = "[Drives]" ] || fail "an upgrade replaced Drives.ini"
[ "$(cat "$D/Host.ini")" = "; mine" ] || fail "an upgrade replaced Host.ini"
[ "$(cat "$D/English/Backup/BackupPara/AutoBackup.db")" = db ] || fail "an upgrade touched the database"

# A purge removes what the package and the service made in the data folder,
# the user's key and state below it included, and keeps the backups there
# and everything a link points to.
printf '#!/bin/sh\necho "$0 $*" >>%s/calls\n' "$ROOT" >"$ROOT/stub/deluser"
chmod +x "$ROOT/stub/deluser"
mkdir -p "$D/.config/recolta" "$D/.local/state/recolta" "$D/C/_VIDEO_BACKUP_/20261218/Gate/1"
for f in .config/recolta/protection.key .local/state/recolta/Revue.txt logdata status.json \
  RecorderKeys.ini English/Backup/BackupPara/AutoBackup.db-wal C/Drive.txt; do
  echo x >"$D/$f"
done
echo backup >"$D/C/_VIDEO_BACKUP_/20261218/Gate/1/080000-090000-2.mp4"
echo outside >"$ROOT/outside.txt"
ln -s "$ROOT/outside.txt" "$D/link"
ln -s "$ROOT" "$D/C/elsewhere"
purged=$(PATH="$ROOT/stub:$PATH" DPKG_ROOT="$ROOT/fs" sh "$ROOT/control/postrm" purge 2>&1) ||
  fail "postrm purge failed: $purged"
left=$(cd "$D" && find . ! -path "./C/_VIDEO_BACKUP_*" ! -name . ! -name C | sort)
[ -z "$left" ] || fail "a purge left in the data folder: $left"
[ "$(cat "$D/C/_VIDEO_BACKUP_/20261218/Gate/1/080000-090000-2.mp4" 2>/dev/null)" = backup ] ||
  fail "a purge removed a backup"
[ "$(cat "$ROOT/outside.txt" 2>/dev/null)" = outside ] || fail "a purge followed a link"
[ -f "$ROOT/calls" ] && [ -d "$ROOT/fs/lib" ] || fail "a purge removed what a link in the data folder points to"
[[ "$purged" == *"kept the backups in:"*"$D/C/_VIDEO_BACKUP_"* ]] ||
  fail "a purge does not say which backups it kept: $purged"
grep -q "deluser --system" "$ROOT/calls" || fail "a purge did not remove the user"

# A plain cmake --install into a folder keeps existing settings files, and
# writes nothing outside the folder (DESTDIR catches any such file).
PREFIX=/opt/recolta-check
export DESTDIR=$ROOT/destdir
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null || fail "cmake --install failed"
outside=$(cd "$DESTDIR" && find . ! -type d ! -path ".$PREFIX/*")
[ -z "$outside" ] || fail "cmake --install wrote outside its prefix: $outside"
P=$DESTDIR$PREFIX
[ -x "$P/recolta-host" ] && [ -f "$P/Drives.ini" ] && [ -f "$P/English/Backup/TextRes.ini" ] ||
  fail "cmake --install did not lay out a program folder"
echo "; edited" >"$P/Drives.ini"
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null || fail "cmake --install failed again"
[ "$(cat "$P/Drives.ini")" = "; edited" ] || fail "cmake --install replaced Drives.ini"
unset DESTDIR

if [ $failures -eq 0 ]; then
  echo "1 passed, 0 failed"
  exit 0
fi
echo "0 passed, 1 failed"
exit 1

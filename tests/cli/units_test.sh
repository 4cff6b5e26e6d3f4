#!/usr/bin/env bash
# The systemd units of the source tree: systemd reads them without a complaint, they give the bot
# its settings file with --config and never a secret on its command line, and the paths they read
# are the ones tamberlin --init writes. Skipped (exit 0, saying so) without systemd-analyze.
#   units_test.sh SOURCE_DIR TAMBERLIN_BINARY
set -euo pipefail
source_dir="$1"
binary="$2"
units="$source_dir/packaging/systemd"
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# What the units say, whether systemd runs here or not.
system="$units/tamberlin@.service"
user="$units/tamberlin.service"
grep -qx 'ExecStart=/usr/bin/tamberlin --config %d/settings' "$system" || fail "system ExecStart"
for credential in settings:/etc/tamberlin/%i.conf password:/etc/tamberlin/%i.password \
  phrase:/etc/tamberlin/%i.phrase; do
  grep -qx "LoadCredential=$credential" "$system" || fail "system unit lacks $credential"
done
grep -qx 'ExecStart=/usr/bin/tamberlin --config %E/tamberlin/tamberlin.conf' "$user" ||
  fail "user ExecStart"
grep -qx 'StandardInput=file:%E/tamberlin/secrets' "$user" || fail "user unit's secrets"
for unit in "$system" "$user"; do
  grep -q '^ExecStart=.* -[ph]\b' "$unit" && fail "$(basename "$unit") has a secret switch"
  grep -q '^EnvironmentFile=' "$unit" && fail "$(basename "$unit") still reads an environment file"
  grep -q 'tamberlin --init' "$unit" || fail "$(basename "$unit") does not say how to set it up"
done

if ! command -v systemd-analyze >/dev/null; then
  echo "units: systemd-analyze not found, the units are not verified by systemd"
  [ "$failures" -eq 0 ] || exit 1
  exit 0
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/run"
chmod 700 "$scratch/run"
sed "s|/usr/bin/tamberlin|$binary|" "$system" >"$scratch/tamberlin@check.service"
sed "s|/usr/bin/tamberlin|$binary|" "$user" >"$scratch/tamberlin.service"
out="$(systemd-analyze verify --man=no "$scratch/tamberlin@check.service" 2>&1)" ||
  fail "systemd-analyze verify tamberlin@.service: $out"
[ -z "$out" ] || fail "systemd on tamberlin@.service: $out"
out="$(XDG_RUNTIME_DIR="$scratch/run" systemd-analyze --user verify --man=no \
  "$scratch/tamberlin.service" 2>&1)" || fail "systemd-analyze verify tamberlin.service: $out"
[ -z "$out" ] || fail "systemd on tamberlin.service: $out"

[ "$failures" -eq 0 ] || exit 1
echo "units: verified by systemd-analyze"

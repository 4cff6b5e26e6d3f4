#!/usr/bin/env bash
# The settings file as its owner meets it: --config FILE gives the settings, a switch wins over
# the file and the file over a default, an earlier version's TAMBERLIN_SWITCHES file still
# works, and a bad line or value is refused naming the file and the line, by the check and by
# the bot. The check's login goes to a closed port on 127.0.0.1, so it fails at once; the lines
# before it show which values won.
#   config_test.sh TAMBERLIN_BINARY
set -euo pipefail
binary="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# check NAME EXPECTED_EXIT FILE_TEXT ARGUMENTS... : runs --check with the file, the secrets on
# standard input; the console lines are in $scratch/out.
check() {
  local name="$1" expected="$2" text="$3"
  shift 3
  printf '%s' "$text" >"$name.conf"
  local code=0
  printf 'the-password\nthe phrase\n' |
    timeout 60 "$binary" --check --config "$name.conf" "$@" >out 2>&1 || code=$?
  [ "$code" -eq "$expected" ] || fail "$name: exit code $code, not $expected: $(cat out)"
  ! grep -q 'the-password\|the phrase' out || fail "$name: a secret was shown"
}
expect_line() {
  grep -qxF -- "$2" out || fail "$1: no line '$2' in: $(cat out)"
}

# Which value wins: switch over file over default.
check switches 1 "# my bot
account = file@example.org
owner = owner@example.org
server = 127.0.0.1:1
database = $scratch/file.db
downloads = $scratch/file-downloads
" -u switch@example.org -d "$scratch/switch.db"
expect_line switches "ok: settings: the bot is switch@example.org, its owner owner@example.org, the server 127.0.0.1:1"
expect_line switches "ok: database $scratch/switch.db does not exist yet; it will be created"
expect_line switches "ok: download folder $scratch/file-downloads/ does not exist yet; it will be made"
grep -q '^FAILED: cannot reach 127.0.0.1:1' out || fail "switches: the login was not tried: $(cat out)"

# An earlier version's file: its switches are the file's, a switch still wins; TZ is read.
check earlier 1 'TAMBERLIN_SWITCHES="-u old@example.org -g owner@example.org -s 127.0.0.1:1"
TZ=UTC
' -g switch@example.org
expect_line earlier "ok: settings: the bot is old@example.org, its owner switch@example.org, the server 127.0.0.1:1"

# Refusals: one FAILED line naming the file and the line, nothing checked after it.
while IFS='|' read -r name text line; do
  check "$name" 1 "$(printf "$text")"
  expect_line "$name" "$line"
  [ "$(wc -l <out)" -le 3 ] || fail "$name: went on after the refusal: $(cat out)"
done <<'CASES'
missing-equals|owner = me@example.org\naccount bot@example.org\n|FAILED: settings file missing-equals.conf: line 2: no '=' (write key = value, for example owner = me@example.org); correct that line: key = value, one a line (man tamberlin, SETTINGS FILE)
unknown-key|acount = bot@example.org\n|FAILED: settings file unknown-key.conf: line 1: unknown key 'acount' (the keys: account, owner, server, reply, database, downloads, timezone, ocr-languages, encryption); correct that line: key = value, one a line (man tamberlin, SETTINGS FILE)
twice|owner = a@example.org\nowner = b@example.org\n|FAILED: settings file twice.conf: line 2: owner is given twice (first on line 1); correct that line: key = value, one a line (man tamberlin, SETTINGS FILE)
bad-account|# bot\naccount = bot\n|FAILED: setting -u (account, line 2 of bad-account.conf): 'bot' is not an account (name@server); give the bot's account as name@server
bad-zone|account = a@example.org\ntimezone = Mars/Base\n|FAILED: setting timezone (timezone, line 2 of bad-zone.conf): 'Mars/Base' is not a time zone of /usr/share/zoneinfo (for example Europe/Berlin or UTC); give a zone such as Europe/Berlin, or leave the line out for the machine's
CASES

# The bot itself refuses a bad file before it asks or connects.
printf 'acount = bot@example.org\n' >bad.conf
code=0
timeout 10 "$binary" --config bad.conf </dev/null >out 2>&1 || code=$?
[ "$code" -eq 255 ] || fail "the bot's exit code on a bad file: $code"
expect_line bot "Invalid settings file bad.conf: line 1: unknown key 'acount' (the keys: account, owner, server, reply, database, downloads, timezone, ocr-languages, encryption)."
code=0
timeout 10 "$binary" --config missing.conf </dev/null >out 2>&1 || code=$?
[ "$code" -eq 255 ] || fail "the bot's exit code on a missing file: $code"
expect_line missing "Invalid settings file missing.conf: cannot be read (No such file or directory)."

[ "$failures" -eq 0 ] || exit 1
echo "config: passed"

#!/usr/bin/env bash
# The local try-out driven without a terminal: the phrase, one note, one search, quit. Checks the
# exact replies, that every process it started is gone, and that it wrote only its own folder.
#   try_out_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir="$1"
build_dir="$2"

scratch="$(mktemp -d)"
trap 'pkill -KILL -f "$scratch" 2>/dev/null || true; rm -rf "$scratch"' EXIT
mkdir "$scratch/home" "$scratch/tmp"

fail() {
  echo "FAIL: $*" >&2
  echo "--- output:" >&2
  cat "$scratch/out" >&2 || true
  echo "--- bot console:" >&2
  cat "$scratch/try/bot.log" >&2 || true
  exit 1
}

export LSAN_OPTIONS="suppressions=$source_dir/tests/rig/lsan.supp:${LSAN_OPTIONS:-}"
HOME="$scratch/home" TMPDIR="$scratch/tmp" TAMBERLIN_BUILD_DIR="$build_dir" \
  timeout 120 "$source_dir/scripts/try-out" "$scratch/try" >"$scratch/out" 2>"$scratch/err" <<'INPUT' ||
open sesame
todo:buy milk
search:milk
quit
INPUT
  fail "try-out exited with $?: $(cat "$scratch/err")"

# Received messages are the lines holding "< "; the interactive prompt may stand before them.
received="$(tr -d '\r' <"$scratch/out" | sed -n 's/^\(> \)*< //p')"
expected="Listening...
Stored. (messageId: 1)
1: buy milk
Search finished."
[ "$received" = "$expected" ] || fail "replies were:
$received"

grep -q "^Try-out folder: $scratch/try\$" "$scratch/err" || fail "the folder was not named on start"
leftovers="$(pgrep -af "$scratch" | grep -v -e "$$" -e pgrep || true)"
[ -z "$leftovers" ] || fail "still running: $leftovers"
[ -z "$(ls -A "$scratch/home")" ] || fail "wrote into HOME: $(ls -A "$scratch/home")"
[ -z "$(ls -A "$scratch/tmp")" ] || fail "wrote into TMPDIR: $(ls -A "$scratch/tmp")"
[ "$(ls -A "$scratch")" = "$(printf 'err\nhome\nout\ntmp\ntry')" ] || fail "wrote beside its folder"
echo "try-out: 1 passed, 0 failed"

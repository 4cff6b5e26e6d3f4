#!/usr/bin/env bash
# --help and --version print and exit 0 at once: no prompt, no connection, no file written.
#   information_switches_test.sh TAMBERLIN_BINARY VERSION (the version CMakeLists.txt sets)
set -euo pipefail
binary="$1"
version="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# Standard input is closed: a prompt would read end of input and fail with exit code 255.
# No network namespace is needed: a connection attempt to the account's domain would need a
# -u, and without one the bot would prompt first.
timeout 10 "$binary" --help </dev/null >help.txt
grep -q '^Usage: tamberlin' help.txt
for switch in -u -p -s -f -d -g -h -c --version --check --config --init; do
  grep -q -- "  $switch " help.txt || { echo "--help does not explain $switch" >&2; exit 1; }
done
! grep -q 'Enter the Tamberlin' help.txt

timeout 10 "$binary" --version </dev/null >version.txt
[ "$(cat version.txt)" = "Tamberlin $version" ]

[ "$(ls -A)" = "$(printf 'help.txt\nversion.txt')" ] || { echo "wrote files: $(ls -A)" >&2; exit 1; }
echo "information switches: 1 passed, 0 failed"

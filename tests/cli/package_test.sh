#!/usr/bin/env bash
# The Debian package as a user meets it: built by scripts/package, it holds the program, the
# manual page, both systemd units and the documents; its Depends come from the libraries the
# binary links, plus wget and ca-certificates; its changelog's entry names what the version
# brought; unpacked, the program and the manual page work; lintian finds no error; systemd
# accepts the units. Nothing is installed on the machine: the package is unpacked
# into a scratch folder.
#   package_test.sh SOURCE_DIR VERSION
set -euo pipefail
source_dir="$1"
version="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

deb="$("$source_dir/scripts/package" "$scratch" 2>"$scratch/package.log")" ||
  { cat "$scratch/package.log" >&2; exit 1; }
[ "$(basename "$deb")" = "tamberlin_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "package file name: $deb"

# The files, and nothing outside /usr.
dpkg-deb --contents "$deb" | awk '{print $6}' >"$scratch/contents"
for path in ./usr/bin/tamberlin ./usr/share/man/man1/tamberlin.1.gz \
  ./usr/lib/systemd/user/tamberlin.service ./usr/lib/systemd/system/tamberlin@.service \
  ./usr/share/doc/tamberlin/README.md ./usr/share/doc/tamberlin/copyright \
  ./usr/share/doc/tamberlin/changelog.gz; do
  grep -qx -- "$path" "$scratch/contents" || fail "the package lacks $path"
done
grep -v '^\./usr/' "$scratch/contents" | grep -vx './' && fail "files outside /usr"
grep -q 'tamberlin-chat\|unit_tests\|\.a$' "$scratch/contents" && fail "test or build files"

# The control fields.
[ "$(dpkg-deb --field "$deb" Package)" = tamberlin ] || fail "Package"
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "Version"
depends="$(dpkg-deb --field "$deb" Depends)"
# ca-certificates: the login is over TLS only, against the system's CA bundle; tesseract-ocr-eng:
# text in images is read in English unless the settings say otherwise.
for dependency in 'wget' 'ca-certificates' 'tesseract-ocr-eng' 'libtesseract[0-9]* (>= ' \
  'libgloox[0-9]* (>= ' 'libsqlite3-0 (>= ' 'libc6 (>= '; do
  grep -q -- "$dependency" <<<"$depends" || fail "Depends lacks $dependency: $depends"
done

# The changelog's entry for this version names every part it brought.
entry="$(dpkg-parsechangelog -l "$source_dir/packaging/changelog" -S Changes -c 1)"
[ "$(dpkg-parsechangelog -l "$source_dir/packaging/changelog" -S Version -c 1)" = "$version" ] ||
  fail "the changelog's first entry is not $version"
for part in 'tamberlin --init' '--config' 'TAMBERLIN_SWITCHES' 'carried out once' \
  'Stream management' 'Reminders' 'ocr-languages'; do
  grep -q -- "$part" <<<"$entry" || fail "the changelog's $version entry lacks $part"
done

# Unpacked into a throwaway root: the program and its manual page.
root="$scratch/root"
dpkg -x "$deb" "$root"
[ "$(timeout 10 "$root/usr/bin/tamberlin" --version </dev/null)" = "Tamberlin $version" ] ||
  fail "the installed --version"
page="$root/usr/share/man/man1/tamberlin.1.gz"
MANWIDTH=100 man -l "$page" 2>"$scratch/man.err" >"$scratch/man.txt" || fail "man -l"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS FILES ENVIRONMENT 'EXIT STATUS' \
  EXAMPLES 'SEE ALSO'; do
  grep -q "^$section\$" "$scratch/man.txt" || fail "the manual page lacks $section"
done
grep -q "Tamberlin $version" "$scratch/man.txt" || fail "the manual page's version"
zcat "$page" | groff -man -Tutf8 -ww -z 2>"$scratch/groff.err"
[ -s "$scratch/groff.err" ] && fail "groff warns: $(cat "$scratch/groff.err")"
# Every command row, the core's and each feature's, is described.
grep -ho '{"[a-z]*", "[^"]*",' "$source_dir/bot/core/bot_commands.cpp" \
  "$source_dir"/bot/*/*_feature.cpp | sed 's/{"\([a-z]*\)".*/\1/' >"$scratch/commands"
[ -s "$scratch/commands" ] || fail "no command rows found under bot/"
while read -r command; do
  grep -q "$command:" "$scratch/man.txt" || fail "the manual page lacks the command $command:"
done <"$scratch/commands"
for switch in -u -p -s -f -d -g -h -c --check --config --init 'SETTINGS FILE' CREDENTIALS_DIRECTORY \
  LoadCredential StandardInput; do
  grep -q -- "$switch" "$scratch/man.txt" || fail "the manual page lacks $switch"
done

# lintian: no errors (warnings are listed for the reader).
lintian "$deb" >"$scratch/lintian.txt" 2>/dev/null || true
cat "$scratch/lintian.txt"
grep -q '^E:' "$scratch/lintian.txt" && fail "lintian errors"

# systemd reads the units without a complaint (the program's path points into the scratch root).
if command -v systemd-analyze >/dev/null; then
  units="$scratch/units"
  mkdir -p "$units/run"
  chmod 700 "$units/run"
  sed "s|/usr/bin/tamberlin|$root/usr/bin/tamberlin|" \
    "$root/usr/lib/systemd/system/tamberlin@.service" >"$units/tamberlin@check.service"
  sed "s|/usr/bin/tamberlin|$root/usr/bin/tamberlin|" \
    "$root/usr/lib/systemd/user/tamberlin.service" >"$units/tamberlin.service"
  out="$(systemd-analyze verify --man=no "$units/tamberlin@check.service" 2>&1)" ||
    fail "systemd-analyze verify tamberlin@.service"
  [ -z "$out" ] || fail "systemd on tamberlin@.service: $out"
  out="$(XDG_RUNTIME_DIR="$units/run" systemd-analyze --user verify --man=no \
    "$units/tamberlin.service" 2>&1)" || fail "systemd-analyze verify tamberlin.service"
  [ -z "$out" ] || fail "systemd on tamberlin.service: $out"
else
  echo "systemd-analyze not found: the units are not verified"
fi

[ "$failures" -eq 0 ] || exit 1
echo "package: $(basename "$deb") passed"

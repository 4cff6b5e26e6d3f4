#!/usr/bin/env bash
# `tamberlin --extract-text FILE`, as the bot runs it on downloaded files: what it writes and its
# exit status for each kind of file, that broken files print no complaints, and that a 20 MB
# page fits in the address space the bot allows the child.
#   extract_text_test.sh TAMBERLIN_BINARY DATA_DIR [sanitized]
# With "sanitized" the address space limit is left out: the sanitizers reserve terabytes of it.
set -euo pipefail
binary="$1"
data="$2"
sanitized="${3:-}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir files
passed=0

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# expect NAME STATUS EXPECTED_OUTPUT: runs the extraction on files/NAME and compares.
expect() {
  local name="$1" status="$2" expected="$3" got=0
  timeout 30 "$binary" --extract-text "files/$name" </dev/null >out.txt 2>err.txt || got=$?
  [ "$got" -eq "$status" ] || fail "$name: exit status $got, wanted $status"
  [ "$(cat out.txt)" = "$expected" ] || fail "$name: wrote '$(cat out.txt)', wanted '$expected'"
  [ ! -s err.txt ] || fail "$name: complained on standard error: $(head -c 300 err.txt)"
  passed=$((passed + 1))
}

printf '<html><head><title>My\n page</title><style>p{}</style></head>\n<body><p>one &amp; two<p>three</body>' \
  >files/page.html
expect page.html 0 "$(printf 'My page\none & two\nthree')"
printf 'first line\n\n  second\tline\n' >files/notes.txt
expect notes.txt 0 "$(printf '\nfirst line\nsecond line')"
: >files/empty.html
expect empty.html 0 ""
[ "$(wc -c <out.txt)" -eq 1 ] || fail "empty.html: wanted one empty title line"
cp "$data/two_pages.pdf" files/paper.pdf
expect paper.pdf 0 "$(printf 'Two pages\nThe first page.\nThe second page.')"

# Images are read for their text: a damaged one fails quietly, and one whose header declares
# 20,000 x 20,000 pixels in a few dozen bytes is refused before anything is decoded.
printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR' >files/photo.png
expect photo.png 1 ""
[ ! -s out.txt ] || fail "photo.png: wrote something"
python3 -c '
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
sys.stdout.buffer.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 20000, 20000, 8, 0, 0, 0, 0))
                        + chunk(b"IDAT", zlib.compress(b"")) + chunk(b"IEND", b""))' >files/giant.png
expect giant.png 4 ""
printf 'ID3\4\0\0\0\0\0\41' >files/song.mp3
expect song.mp3 3 ""
printf 'a,b\n' >files/table.csv
expect table.csv 3 ""

printf '%%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 9 0 R >> endobj\ngarbage\n' >files/broken.pdf
expect broken.pdf 1 ""
head -c 700 "$data/two_pages.pdf" >files/cut.pdf
got=0
timeout 30 "$binary" --extract-text files/cut.pdf >out.txt 2>err.txt || got=$?
[ "$got" -eq 0 ] || [ "$got" -eq 1 ] || fail "cut.pdf: exit status $got"
[ ! -s err.txt ] || fail "cut.pdf: complained on standard error: $(head -c 300 err.txt)"
passed=$((passed + 1))
expect missing.html 1 ""
mkdir files/folder.html
expect folder.html 1 ""

got=0
timeout 10 "$binary" --extract-text </dev/null >out.txt 2>err.txt || got=$?
[ "$got" -eq 2 ] || fail "no file: exit status $got"
grep -q 'Usage: tamberlin --extract-text FILE' err.txt || fail "no file: no usage line"
passed=$((passed + 1))

# 20 MB of markup, read within 512 MB of address space: the output stops at 4 MB.
{
  printf '<!DOCTYPE html><html><head><title>Big page</title></head><body>\n'
  # yes ends on the broken pipe once head has enough.
  (yes '<div><p>some words &amp; a <a href="/x">link</a> caf&eacute;</p></div>' || true) |
    head -c 20000000
} >files/big.html
got=0
(
  [ -n "$sanitized" ] || ulimit -v 524288
  timeout 60 "$binary" --extract-text files/big.html >out.txt 2>err.txt
) || got=$?
[ "$got" -eq 0 ] || fail "big.html: exit status $got: $(head -c 300 err.txt)"
size="$(wc -c <out.txt)"
[ "$size" -le 4194304 ] || fail "big.html: $size bytes written, more than 4 MB"
[ "$size" -ge 4194000 ] || fail "big.html: only $size bytes written"
[ "$(head -n 1 out.txt)" = "Big page" ] || fail "big.html: title '$(head -n 1 out.txt)'"
[ "$(sed -n 2p out.txt)" = "some words & a link café" ] || fail "big.html: '$(sed -n 2p out.txt)'"
passed=$((passed + 1))

[ "$(ls -A)" = "$(printf 'err.txt\nfiles\nout.txt')" ] || fail "wrote files: $(ls -A)"
echo "extract text: $passed passed, 0 failed"

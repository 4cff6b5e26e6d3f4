#!/usr/bin/env bash
# tamberlin --export as a user meets it: each format to a file and to standard output, read back
# with python3's json and csv modules; every failure is one line on standard error, exit code 1,
# and no file under the name asked for (nor a database made where there was none).
#   export_test.sh TAMBERLIN_BINARY
set -euo pipefail
binary="$(readlink -f "$1")"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
failures=0
passed=0
check() {  # NAME COMMAND...
  local name="$1"
  shift
  if "$@"; then passed=$((passed + 1)); else echo "FAILED: $name" >&2; failures=$((failures + 1)); fi
}

# A note database as the bot lays it out, with a deleted note, links and a tricky text.
sqlite3 notes.db <<'SQL'
CREATE TABLE category(id integer primary key, destFolder varchar(512), description varchar(64));
CREATE TABLE filter(id integer primary key, description varchar(64), type integer, byteOffset integer, bytes varchar(32), categoryId integer, minFileSize integer);
CREATE TABLE url(id integer primary key, messageId integer, url varchar(2048), visitedCount integer, added integer);
CREATE VIRTUAL TABLE messages USING fts4(contents);
CREATE TABLE message(id integer primary key, messageId integer, added integer, showCount integer, readCount integer, action varchar(32), deleted integer);
INSERT INTO messages(rowid, contents) VALUES(1, 'call the plumber');
INSERT INTO message VALUES(1, 1, 1800000000, 0, 0, 'todo', 0);
INSERT INTO messages(rowid, contents) VALUES(2, 'manual, "v2"' || char(10) || 'http://a.example/m.pdf');
INSERT INTO message VALUES(2, 2, 1800000060, 0, 0, 'download', 1);
INSERT INTO url VALUES(1, 2, 'http://a.example/m.pdf', 0, 1800000060);
SQL

run() {  # ARGS...: runs the export with a bound, keeping stdout, stderr and the exit code
  set +e
  timeout 30 "$binary" "$@" </dev/null >out.txt 2>err.txt
  code=$?
  set -e
}

json_ok() {  # FILE: the notes of notes.db, both of them, the deleted one marked
  python3 - "$1" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
assert doc["format"] == "tamberlin-export" and doc["version"] == 1, doc
notes = [(n["id"], n["action"], n["deleted"], n["text"]) for n in doc["notes"]]
assert notes == [(1, "todo", 0, "call the plumber"),
                 (2, "download", 1, 'manual, "v2"\nhttp://a.example/m.pdf')], notes
assert [l["url"] for l in doc["links"]] == ["http://a.example/m.pdf"], doc["links"]
PY
}
csv_ok() {  # FILE
  python3 - "$1" <<'PY'
import csv, sys
raw = open(sys.argv[1], "rb").read()
assert raw.endswith(b"\r\n") and b"\r\n" in raw.split(b"\n")[0] + b"\n", "records end in CRLF"
rows = list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8"), strict=True))
assert rows[0] == ["id", "date", "time", "action", "deleted", "text", "links"], rows[0]
assert [(r[0], r[3], r[4], r[5], r[6]) for r in rows[1:]] == [
    ("1", "todo", "no", "call the plumber", ""),
    ("2", "download", "yes", 'manual, "v2"\nhttp://a.example/m.pdf', "http://a.example/m.pdf")], rows
PY
}
md_ok() {  # FILE
  grep -q '^# Notes from notes.db$' "$1" && grep -q '^## Note 1$' "$1" &&
    grep -q '^## Note 2 (deleted)$' "$1" && grep -q '^call the plumber$' "$1" &&
    grep -q '^- `http://a.example/m.pdf`$' "$1"
}
quiet_success() { [ "$code" -eq 0 ] && [ ! -s err.txt ]; }

run --export all.json -d notes.db
check "json file" eval 'quiet_success && json_ok all.json && [ "$(stat -c %a all.json)" = 600 ]'
run -d notes.db --export all.csv
check "csv file" eval 'quiet_success && csv_ok all.csv'
run --export all.md -d notes.db
check "markdown file" eval 'quiet_success && md_ok all.md'
run --export ALL.JSON -d notes.db
check "extension in capitals" eval 'quiet_success && json_ok ALL.JSON'
run --export - -d notes.db
check "standard output is json" eval 'quiet_success && json_ok out.txt'
run --export - -d notes.db --format csv
check "standard output as csv" eval 'quiet_success && csv_ok out.txt'
run --export notes.txt -d notes.db --format md
check "--format names the format of any file" eval 'quiet_success && md_ok notes.txt'
# Without -d: tamberlin.db in the working folder, as the bot uses it.
cp notes.db tamberlin.db
run --export default.json
check "default database" eval 'quiet_success && json_ok default.json'
rm tamberlin.db
# The database of the bot's settings file; -d wins over it.
printf '# the bot\ndatabase = notes.db\n' >bot.conf
run --export - --config bot.conf
check "the settings file's database" eval 'quiet_success && json_ok out.txt'
printf 'TAMBERLIN_SWITCHES=-u bot@example.org -d notes.db\n' >old.conf
run --export - --config old.conf
check "an earlier settings file's -d" eval 'quiet_success && json_ok out.txt'
printf 'database = missing.db\n' >elsewhere.conf
run --export - --config elsewhere.conf -d notes.db
check "-d wins over the settings file" eval 'quiet_success && json_ok out.txt'
rm bot.conf old.conf elsewhere.conf

# Failures: one line, exit code 1, nothing under the final name, no database created.
sqlite3 other.db 'CREATE TABLE t(a); INSERT INTO t VALUES(1);'
echo 'not a database at all, just some words in a file' >words.db
mkdir locked
listing() { ls -A | grep -v '^\(out\|err\).txt$' | sort; }
before="$(listing)"
fails_cleanly() {  # EXPECTED_TEXT TARGET ARGS...
  local expected="$1" target="$2"
  shift 2
  run "$@"
  [ "$code" -eq 1 ] && [ "$(wc -l <err.txt)" -eq 1 ] && grep -q -- "$expected" err.txt &&
    [ ! -e "$target" ] && [ ! -s out.txt ] && [ "$(listing)" = "$before" ] ||
    { echo "got code $code: $(cat err.txt)" >&2; return 1; }
}
check "missing database" fails_cleanly "no such database file" x.json --export x.json -d missing.db
check "missing database, standard output" fails_cleanly "no such database file" - --export - -d missing.db
check "another program's database" fails_cleanly "without the note tables" x.json --export x.json -d other.db
check "not SQLite" fails_cleanly "not an SQLite database" x.csv --export x.csv -d words.db
check "unknown extension" fails_cleanly "name it .md, .json or .csv" x.txt --export x.txt -d notes.db
check "no extension" fails_cleanly "name it .md, .json or .csv" x --export x -d notes.db
check "unknown format" fails_cleanly "unknown format" x.json --export x.json -d notes.db --format pdf
check "folder that does not exist" fails_cleanly "No such file or directory" gone/x.json --export gone/x.json -d notes.db
check "a file where the folder should be" fails_cleanly "Not a directory" words.db/x.json --export words.db/x.json -d notes.db
check "missing value" fails_cleanly "needs a value" x.json --export x.json -d
cp notes.db locked/keep.db
check "the database itself" fails_cleanly "is the database itself" /nonexistent --export notes.db -d notes.db --format json
cmp -s notes.db locked/keep.db || { echo "FAILED: the export touched the database" >&2; failures=$((failures + 1)); }
rm locked/keep.db
printf 'databse = notes.db\n' >bad.conf
before="$(listing)"
check "a bad settings file" fails_cleanly "settings file bad.conf: line 1: unknown key 'databse'" x.json --export x.json --config bad.conf
rm bad.conf
before="$(listing)"
check "stray argument" fails_cleanly "unknown argument" x.json --export x.json -u bot@example.org
[ ! -e missing.db ] || { echo "FAILED: the export created missing.db" >&2; failures=$((failures + 1)); }

echo "export: $passed passed, $failures failed"
[ "$failures" -eq 0 ]

#!/usr/bin/env bash
# Refuses an include that reaches up the layers: base < db, chat, extract < bot < app. db, chat
# and extract sit side by side and include none of each other; tools/ may use every layer but
# app/.
# Usage: layers_test.sh SOURCE_DIR. Prints each offending file:line and exits 1.
set -euo pipefail
root="${1:?usage: layers_test.sh SOURCE_DIR}"

# The layers a folder may include, its own among them.
allowed() {
  case "$1" in
    base) echo "base" ;;
    db) echo "base db" ;;
    chat) echo "base chat" ;;
    extract) echo "base extract" ;;
    bot) echo "base db chat extract bot" ;;
    app) echo "base db chat extract bot app" ;;
    tools) echo "base db chat extract bot tools" ;;
  esac
}

status=0
checked=0
for folder in base db chat extract bot app tools; do
  [ -d "$root/$folder" ] || continue
  may="$(allowed "$folder")"
  while IFS= read -r -d '' file; do
    checked=$((checked + 1))
    line_number=0
    while IFS= read -r line || [ -n "$line" ]; do
      line_number=$((line_number + 1))
      if [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([A-Za-z0-9_]+)/ ]]; then
        target="${BASH_REMATCH[1]}"
        if [[ " $may " != *" $target "* ]]; then
          echo "${file#"$root"/}:$line_number: $folder/ must not include \"$target/...\"" >&2
          status=1
        fi
      fi
    done <"$file"
  done < <(find "$root/$folder" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
done

if [ "$checked" -eq 0 ]; then
  echo "no sources found under $root" >&2
  exit 1
fi
exit "$status"

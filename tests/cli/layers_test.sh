#!/usr/bin/env bash
# Refuses an include that reaches up the layers: base < db, chat, extract < bot < app. db, chat
# and extract sit side by side and include none of each other; tools/ may use every layer but
# app/.
# chat/omemo/, the bot's OMEMO device, is a room of its own under chat/: it includes base/ and
# itself, never the rest of chat/ (which may include it).
# Inside bot/, each feature is a folder of its own: it may use bot/common and the core's interface
# headers but never bot/core/bot.h nor another feature's folder; bot/core and bot/common use no
# feature, and bot/common not the core. Only bot/features.cpp, where the features are listed,
# names them all.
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

# The folders inside bot/ a folder there may include, its own among them.
bot_allowed() {
  case "$1" in
    common) echo "common" ;;
    core) echo "common core" ;;
    *) echo "common core $1" ;;
  esac
}

while IFS= read -r -d '' file; do
  relative="${file#"$root"/bot/}"
  [ "$relative" = "features.cpp" ] && continue
  folder="${relative%%/*}"
  may="$(bot_allowed "$folder")"
  line_number=0
  while IFS= read -r line || [ -n "$line" ]; do
    line_number=$((line_number + 1))
    [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"bot/([A-Za-z0-9_]+)(/[A-Za-z0-9_.]+)? ]] ||
      continue
    target="${BASH_REMATCH[1]}"
    if [[ "$relative" != */* ]]; then
      echo "bot/$relative:$line_number: only bot/features.cpp may sit at the top of bot/" >&2
      status=1
    elif [[ " $may " != *" $target "* ]]; then
      echo "bot/$relative:$line_number: bot/$folder/ must not include \"bot/$target/...\"" >&2
      status=1
    elif [ "$folder" != core ] && [ "$target" = core ] && [ "${BASH_REMATCH[2]}" = /bot.h ]; then
      echo "bot/$relative:$line_number: a feature hears the core through bot/core/feature.h," \
        "not bot/core/bot.h" >&2
      status=1
    fi
  done <"$file"
done < <(find "$root/bot" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

if [ -d "$root/chat/omemo" ]; then
  while IFS= read -r -d '' file; do
    line_number=0
    while IFS= read -r line || [ -n "$line" ]; do
      line_number=$((line_number + 1))
      [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"chat/([A-Za-z0-9_./]+)\" ]] ||
        continue
      [[ "${BASH_REMATCH[1]}" == omemo/* ]] && continue
      echo "${file#"$root"/}:$line_number: chat/omemo/ must not include \"chat/${BASH_REMATCH[1]}\"" >&2
      status=1
    done <"$file"
  done < <(find "$root/chat/omemo" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
fi

if [ "$checked" -eq 0 ]; then
  echo "no sources found under $root" >&2
  exit 1
fi
exit "$status"

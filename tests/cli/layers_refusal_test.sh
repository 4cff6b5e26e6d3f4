#!/usr/bin/env bash
# The layers check refuses what it should: a copy of the tree with one forbidden include of each
# kind added must fail, naming every one of them.
# Usage: layers_refusal_test.sh SOURCE_DIR
set -euo pipefail
root="${1:?usage: layers_refusal_test.sh SOURCE_DIR}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
for folder in base db chat extract bot app; do cp -r "$root/$folder" "$scratch/"; done

# file to change | include to add | the words the refusal must say
cases=(
  'db/database.h|#include "bot/core/bot.h"|db/ must not include "bot/...'
  'bot/reading/reading_feature.cpp|#include "bot/notes/notes_feature.h"|bot/reading/ must not include "bot/notes/...'
  'bot/pages/pages_feature.h|#include "bot/core/bot.h"|not bot/core/bot.h'
  'bot/core/bot.cpp|#include "bot/reminders/reminders_feature.h"|bot/core/ must not include "bot/reminders/...'
  'bot/common/calendar.h|#include "bot/core/feature.h"|bot/common/ must not include "bot/core/...'
  'chat/omemo/omemo_device.h|#include "chat/chat_engine.h"|chat/omemo/ must not include "chat/chat_engine.h"'
)
for row in "${cases[@]}"; do
  IFS='|' read -r file include _ <<<"$row"
  [ -f "$scratch/$file" ] || { echo "no $file to change" >&2; exit 1; }
  echo "$include" >>"$scratch/$file"
done

if "$root/tests/cli/layers_test.sh" "$scratch" 2>"$scratch/refusals"; then
  echo "the layers check passed a tree with forbidden includes" >&2
  exit 1
fi
status=0
for row in "${cases[@]}"; do
  IFS='|' read -r file _ words <<<"$row"
  if ! grep -F "$file:" "$scratch/refusals" | grep -qF "$words"; then
    echo "not refused: $file ($words)" >&2
    status=1
  fi
done
exit "$status"

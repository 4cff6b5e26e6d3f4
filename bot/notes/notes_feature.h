// NotesFeature: storing notes, tagging them, deleting them, and marking them done or open again.
// The commands store:, todo:, idea:, buy:, download: and remind: (each stores its text as a note
// tagged with its name), delete:, done: and undone:.
//
// Contract
// - A note, its bookkeeping row, its tag and its links (every link of its text, in the `url`
//   table) land in one transaction, together with the rows other features add when they hear of
//   it (BotCore::storingNote: a download's pending row, a reminder's); "Stored. (messageId: N)" is
//   replied only after the commit, and the others hear noteStored() then. Any failure stores
//   nothing, replies why, and the others hear noteDropped().
// - A command with nothing to store tags the note it works on: none (no row changes).
// - edit: and append: refuse to make a note longer than kMaxNoteBytes (it stays as it was, and
//   the reply says so): a longer one takes long to show on a slow link, in many parts.
// - Deleting is soft: the note is marked deleted and stays in the file; the others hear
//   noteDeleted().
// - Chat thread only; errors are values, replied in the chat with their exact texts.
#ifndef TAMBERLIN_BOT_NOTES_NOTES_FEATURE_H_
#define TAMBERLIN_BOT_NOTES_NOTES_FEATURE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bot/core/feature.h"

namespace tamberlin {

class NotesFeature : public Feature {
 public:
  static constexpr size_t kMaxNoteBytes = 64000;

  explicit NotesFeature(BotCore* core) : Feature(core) {}

  std::vector<CommandRow> commands() override;

  // Stores `text` as a new note tagged `action` (null keeps "store") with `links` recorded under
  // it, all in one transaction with what the other features add for `command` (see NoteDraft).
  // The new note id, or -1 (nothing stored; failures replied). Null or empty `text`: -1, silent.
  int32_t storeNote(const char* text, const char* action = nullptr,
                    const std::vector<std::string>& links = {}, const char* command = "");
  // Tags note `id` with `action` (null: leaves it as it is). Silent unless the update fails; an
  // id that no note has changes nothing. False when the update did not run.
  bool tagNote(int32_t id, const char* action);
  // Marks note `id` deleted. The row id of the statement, or -1 (no note has `id`, or the update
  // failed).
  int deleteNote(int32_t id);
  // Records `link` under note `messageId`: the new `url` row id, or -1 (nothing recorded; null or
  // empty `link` is silent, a failure replied).
  int32_t recordLink(const char* link, int32_t messageId);

 private:
  // Stores `argument` as a note tagged `action` with its links, for `command`; with nothing to
  // store, tags no note. The new note id, or -1.
  int32_t storeText(const char* action, const char* argument, const char* command);
  // Runs `sql`; on failure replies `failureText` (null: the database's error) and gives -1. On
  // success gives the last inserted row id.
  int executeAndReport(const char* sql, const char* failureText);
  // Records each link of `links` under `messageId`; the `url` row id of each, or -1 where it
  // could not be recorded.
  std::vector<int32_t> recordLinks(const std::vector<std::string>& links, int32_t messageId);
  // edit:<id> <text> replaces note `id`'s text, append:<id> <text> adds a line to it: the index,
  // its links and what the others keep for it (a reminder) follow; "Corrected note N.". Refused
  // when the text would be longer than kMaxNoteBytes.
  void correctNote(const char* name, const char* argument, bool append);
  // Tags note `id` with `action`; replies `doneText`, or "No note N." when no note has `id`.
  void markNote(int32_t id, const char* action, const std::string& doneText);
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_NOTES_NOTES_FEATURE_H_

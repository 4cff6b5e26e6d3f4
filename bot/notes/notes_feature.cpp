// Storing, tagging and deleting notes, and marking them done.
#include "bot/notes/notes_feature.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bot/common/calendar.h"
#include "bot/common/number_text.h"
#include "bot/common/sql_text.h"
#include "bot/notes/links.h"
#include "db/database.h"

namespace tamberlin {

namespace {

constexpr char kStored[] = "Stored.";
constexpr char kAddFailed[] = "ERROR: Could not add message.";
constexpr char kUpdateFailed[] = "ERROR: Could not update message.";
constexpr char kDeleted[] = "Message deleted.";
constexpr char kDeleteFailed[] = "ERROR: Could not delete message.";

// The note an action works on when it stores none: tagging or deleting it changes no row.
constexpr int32_t kNoNote = -1;

std::string withMessageId(const char* text, int32_t id) {
  return std::string(text) + " (messageId: " + std::to_string(id) + ")";
}

}  // namespace

std::vector<CommandRow> NotesFeature::commands() {
  // The rows that store a note: each tags it with the command's name (or, answering the
  // question, with the answer's), and tells the others which command stored it.
  auto storing = [this](const char* command) {
    return [this, command](const char* action, const char* argument) {
      storeText(action, argument, command);
    };
  };
  return {
      {"store", "<text>", "stores the text as a note", "store:call the plumber", storing("")},
      {"download", "<text with links>", "stores the text as a note and downloads its links",
       "download:https://example.org/manual.pdf", storing("download")},
      {"todo", "<text>", "stores the text as a note tagged todo", "todo:renew the passport",
       storing("")},
      {"idea", "<text>", "stores the text as a note tagged idea",
       "idea:a bench under the pear tree", storing("")},
      {"buy", "<text>", "stores the text as a note tagged buy", "buy:oat milk", storing("")},
      {"remind", "<text with a time>",
       "stores the text as a note tagged remind, with a reminder at the time it names",
       "remind:call mum tomorrow at 18:00", storing("remind")},
      {"delete", "<id>", "deletes a note", "delete:12",
       [this](const char*, const char* argument) {
         // An answer has no note of its own (no argument): deleting none fails and says so.
         deleteNote(argument != nullptr ? leadingInteger(argument) : kNoNote);
       }},
      {"done", "<id>", "tags a note done", "done:12",
       [this](const char*, const char* argument) {
         const int32_t id = leadingInteger(argument);
         markNote(id, "done", "Note " + std::to_string(id) + " done.");
       }},
      {"undone", "<id>", "tags a note todo again", "undone:12",
       [this](const char*, const char* argument) {
         const int32_t id = leadingInteger(argument);
         markNote(id, "todo", "Note " + std::to_string(id) + " is open again.");
       }},
      {"edit", "<id> <text>", "replaces the text of a note", "edit:12 call the plumber at 9",
       [this](const char* name, const char* argument) { correctNote(name, argument, false); }},
      {"append", "<id> <text>", "adds a line of text to a note", "append:12 and the electrician",
       [this](const char* name, const char* argument) { correctNote(name, argument, true); }},
  };
}

// Storing: the text becomes a new note, tagged and with its links recorded in the same
// transaction. This holds whether or not the question is open. With nothing to store, the
// action only tags the note it works on: none.
int32_t NotesFeature::storeText(const char* action, const char* argument, const char* command) {
  if (argument == nullptr || *argument == '\0') {
    tagNote(kNoNote, action);
    return kNoNote;
  }
  return storeNote(argument, action, findLinks(argument), command);
}

int NotesFeature::executeAndReport(const char* sql, const char* failureText) {
  if (!database().execute(sql)) {
    reply(failureText != nullptr ? failureText : database().lastError());
    return -1;
  }
  return database().lastInsertId();
}

int32_t NotesFeature::storeNote(const char* text, const char* action,
                                const std::vector<std::string>& links, const char* command) {
  if (text == nullptr || *text == '\0') return -1;
  Database& notes = database();

  // The note, its bookkeeping row, its tag, its links and what the others add for it land
  // together or not at all.
  Transaction transaction(&notes);
  if (!transaction.ok()) {
    reply(notes.lastError());
    reply(kAddFailed);
    return -1;
  }
  const int32_t noteRowId = executeAndReport(sql::insertNote(text).c_str(), nullptr);
  if (noteRowId == -1) {
    reply(kAddFailed);
    return -1;
  }
  const int32_t id =
      executeAndReport(sql::insertBookkeeping(noteRowId, nowAdded(env())).c_str(), kAddFailed);
  if (id == -1) return -1;
  if (action != nullptr && !tagNote(id, action)) {
    reply(kAddFailed);
    return -1;
  }
  NoteDraft note;
  note.id = id;
  note.text = text;
  note.command = command != nullptr ? command : "";
  note.action = action != nullptr ? action : "store";
  note.links = links;
  note.linkIds = recordLinks(links, id);
  // A download or a reminder is pending from the moment its note exists: a stop cannot lose it.
  if (!core().storingNote(&note)) {
    reply(kAddFailed);
    core().noteDropped(note);
    return -1;
  }
  if (!transaction.commit()) {
    reply(notes.lastError());
    reply(kAddFailed);
    core().noteDropped(note);
    return -1;
  }
  replyNaming(id, withMessageId(kStored, id));
  core().noteStored(note);
  return id;
}

bool NotesFeature::tagNote(int32_t id, const char* action) {
  if (action == nullptr) return true;  // no name: leave the note's action as it is
  return executeAndReport(sql::updateAction(id, action).c_str(), kUpdateFailed) != -1;
}

int NotesFeature::deleteNote(int32_t id) {
  // An id that no note has changes no row: that is a failure, not a deletion.
  if (!database().execute(sql::markDeleted(id).c_str()) || database().changedRows() == 0) {
    reply(kDeleteFailed);
    return -1;
  }
  const int32_t rowId = database().lastInsertId();
  reply(kDeleted);
  core().noteDeleted(id);
  return rowId;
}

std::vector<int32_t> NotesFeature::recordLinks(const std::vector<std::string>& links,
                                               int32_t messageId) {
  std::vector<int32_t> ids;
  ids.reserve(links.size());
  for (const std::string& link : links) ids.push_back(recordLink(link.c_str(), messageId));
  return ids;
}

int32_t NotesFeature::recordLink(const char* link, int32_t messageId) {
  if (link == nullptr || *link == '\0') return -1;
  return executeAndReport(sql::insertLink(link, messageId, nowAdded(env())).c_str(), nullptr);
}

void NotesFeature::markNote(int32_t id, const char* action, const std::string& doneText) {
  if (!database().execute(sql::updateAction(id, action).c_str())) {
    reply(database().lastError());
    return;
  }
  reply(database().changedRows() > 0 ? doneText : "No note " + std::to_string(id) + ".");
}

namespace {

// A note as it stands: its text, its tag and whether it was deleted.
struct StoredNote {
  bool found = false;
  bool deleted = false;
  std::string text;
  std::string action;
};

int storedNoteRow(void* context, int columnCount, char** columns) {
  auto* note = static_cast<StoredNote*>(context);
  if (columnCount < 3) return 0;
  note->found = true;
  note->text = columns[0] != nullptr ? columns[0] : "";
  note->action = columns[1] != nullptr ? columns[1] : "";
  note->deleted = columns[2] != nullptr && std::strtol(columns[2], nullptr, 10) != 0;
  return 0;
}

int linkRow(void* context, int columnCount, char** columns) {
  if (columnCount > 0 && columns[0] != nullptr) {
    static_cast<std::vector<std::string>*>(context)->push_back(columns[0]);
  }
  return 0;
}

}  // namespace

void NotesFeature::correctNote(const char* name, const char* argument, bool append) {
  // "<id> <text>": the id, then the text after the blanks that follow it.
  const std::string given = argument != nullptr ? argument : "";
  const size_t digits = given.find_first_not_of("0123456789");
  const size_t textStart =
      digits == std::string::npos ? std::string::npos : given.find_first_not_of(" \t\r\n", digits);
  if (digits == 0 || digits == std::string::npos || textStart == std::string::npos ||
      textStart == digits) {
    reply(std::string("Send ") + name + ":<id> <text>.");
    return;
  }
  const int32_t id = leadingInteger(given.c_str());
  const std::string text = given.substr(textStart);

  Database& notes = database();
  StoredNote current;
  if (!notes.execute(sql::readNote(id).c_str(), storedNoteRow, &current)) {
    reply(notes.lastError());
    return;
  }
  if (!current.found) {
    reply("No note " + std::to_string(id) + ".");
    return;
  }
  if (current.deleted) {
    reply("Note " + std::to_string(id) + " is deleted.");
    return;
  }
  NoteDraft note;
  note.id = id;
  note.text = append ? current.text + "\n" + text : text;
  if (note.text.size() > kMaxNoteBytes) {
    reply("Note " + std::to_string(id) + " not changed: it would be " +
          std::to_string(note.text.size()) + " bytes long, and a note holds at most " +
          std::to_string(kMaxNoteBytes) + ".");
    return;
  }
  note.command = "edit";
  note.action = current.action;
  note.links = findLinks(note.text.c_str());

  // The text, the links it adds and what the others change for it land together or not at all.
  Transaction transaction(&notes);
  if (!transaction.ok()) {
    reply(notes.lastError());
    reply(kUpdateFailed);
    return;
  }
  if (executeAndReport(sql::updateNoteText(id, note.text.c_str()).c_str(), kUpdateFailed) == -1) {
    return;
  }
  // Links recorded before stay (downloads name them); those the new text adds are recorded.
  std::vector<std::string> known;
  notes.execute(sql::linksOfNote(id).c_str(), linkRow, &known);
  for (const std::string& link : note.links) {
    const bool isNew = std::find(known.begin(), known.end(), link) == known.end();
    note.linkIds.push_back(isNew ? recordLink(link.c_str(), id) : -1);
    if (isNew) known.push_back(link);
  }
  if (!core().storingNote(&note) || !transaction.commit()) {
    reply(kUpdateFailed);
    core().noteDropped(note);
    return;
  }
  replyNaming(id, "Corrected note " + std::to_string(id) + ".");
  core().noteStored(note);
}

}  // namespace tamberlin

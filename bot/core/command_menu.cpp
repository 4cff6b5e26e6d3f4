// The menu's commands: which row each runs, the form it asks for, and how its fields make the
// row's argument.
#include "bot/core/command_menu.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "base/trimmed.h"
#include "bot/core/action_table.h"

namespace tamberlin {

namespace {

// The private field the phrase step asks for; handle reads the phrase back from the submitted
// values under this same name.
constexpr char kPhraseField[] = "phrase";
constexpr char kPhraseTitle[] = "Phrase";
constexpr char kPhraseInstructions[] = "Send the phrase to go on.";
constexpr char kMissingField[] = "Fill in: ";
constexpr char kNotOffered[] = "Choose one of the choices offered: ";
// formOf gives this as the single reply when the reminders row lists no reminder with a note, so
// answerOf makes it the whole answer's note.
constexpr char kNoReminder[] = "No reminder is pending.";
constexpr char kAnswerFollows[] = "The answer follows as messages.";
// Used when the row replied nothing at once, as when its outcome arrives later as a message.
constexpr char kNothingYet[] = "The answer follows as a message.";
constexpr char kTextColumn[] = "text";
// The label and value of the choice that stands for a bracketed argument left out: choicesOf puts
// it first, and callOf turns it back into an empty argument.
constexpr char kBackUpNow[] = "now";
constexpr char kShowLabel[] = "Note id, today or a kind";
constexpr char kNoteLabel[] = "Note id";
// What the Reminders command may do with the reminder picked: (label, the row and its time).
const std::pair<std::string, std::string> kReminderChoices[] = {
    {"cancel it", "cancel"},
    {"snooze 10 minutes", "snooze 10m"},
    {"snooze 1 hour", "snooze 1h"},
    {"snooze 1 day", "snooze 1d"},
};

// The kinds a new note may have: the rows of the actions that store a note. The note the store
// row keeps is just a note.
std::string kindLabel(const char* row) {
  // Only the label changes: the option's value stays the row name, which callOf later runs.
  return std::string(row) == "store" ? "note" : row;
}

// The choices an argument's form offers: "md|json|csv", "[on|off]" (brackets: it may be left
// out, which `none` then names).
std::vector<std::string> choicesOf(const char* argument, const char* none) {
  // Trace for "[on|off]" with `none` "now": the brackets go and "now" comes first, then the loop
  // takes "on" (start 0, bar 2) and "off" (start 3, bar clamped to 6) and ends at start 7. Empty
  // pieces such as in "a||b" are skipped by bar > start, and a null argument gives no choices.
  std::string form = argument != nullptr ? argument : "";
  std::vector<std::string> choices;
  if (form.size() >= 2 && form.front() == '[' && form.back() == ']') {
    form = form.substr(1, form.size() - 2);
    choices.push_back(none);
  }
  size_t start = 0;
  // The <= lets the piece after the last bar be read, since find returns npos there and min clamps
  // it to the end.
  while (start <= form.size()) {
    const size_t bar = std::min(form.find('|', start), form.size());
    if (bar > start) choices.push_back(form.substr(start, bar - start));
    start = bar + 1;
  }
  return choices;
}

// Every field built here, list fields included, is required; a null description becomes empty.
MenuField textField(const char* var, const char* label, const char* description,
                    MenuField::Type type = MenuField::Type::kTextSingle) {
  MenuField field;
  field.type = type;
  field.var = var;
  field.label = label;
  field.description = description != nullptr ? description : "";
  field.required = true;
  return field;
}

MenuField listField(const char* var, const char* label,
                    std::vector<std::pair<std::string, std::string>> options) {
  MenuField field = textField(var, label, nullptr, MenuField::Type::kListSingle);
  // The first option's value is preselected, so a form sent back unchanged picks it; with no
  // options there is no default.
  if (!options.empty()) field.values.push_back(options.front().second);
  field.options = std::move(options);
  return field;
}

std::vector<std::pair<std::string, std::string>> sameLabels(
    const std::vector<std::string>& values) {
  std::vector<std::pair<std::string, std::string>> options;
  for (const std::string& value : values) options.emplace_back(value, value);
  return options;
}

// The field's lines as one text, without the blanks around it.
std::string valueOf(const std::map<std::string, std::vector<std::string>>& values,
                    const char* var) {
  const auto found = values.find(var);
  if (found == values.end()) return "";
  std::string text;
  for (const std::string& line : found->second) text += (text.empty() ? "" : "\n") + line;
  return trimmed(text);
}

MenuResponse withNote(MenuResponse response, std::string note, bool error = false) {
  response.note = std::move(note);
  response.noteIsError = error;
  return response;
}

}  // namespace

// One command of the menu: the row it runs (for a new note, the kind chosen).
struct CommandMenu::Entry {
  // The kind decides how formOf builds the command's form and how callOf turns the filled-in
  // fields into a row call.
  enum class Kind { kNewNote, kWords, kShow, kNote, kReminders, kChoice, kHelp };
  const char* node;
  const char* name;
  Kind kind;
  const char* row;
};

// The table is static and lives for the whole run; its length comes back through `count`.
const CommandMenu::Entry* CommandMenu::entries(size_t* count) {
  using K = Entry::Kind;
  static const Entry kEntries[] = {
      {"note", "New note", K::kNewNote, "store"},
      {"search", "Search notes", K::kWords, "search"},
      {"searchpages", "Search pages", K::kWords, "searchpages"},
      {"show", "Show", K::kShow, "show"},
      {"reminders", "Reminders", K::kReminders, "reminders"},
      {"get", "Get a kept file", K::kNote, "get"},
      {"export", "Export", K::kChoice, "export"},
      {"backup", "Backup", K::kChoice, "backup"},
      {"help", "Help", K::kHelp, "help"},
  };
  *count = std::size(kEntries);
  return kEntries;
}

// An unknown node and a known one whose row is missing both give null, which handle answers as a
// bad request.
const CommandMenu::Entry* CommandMenu::find(const std::string& node) const {
  size_t count = 0;
  const Entry* all = entries(&count);
  for (const Entry* entry = all; entry != all + count; ++entry) {
    // A command whose row the bot was built without is not offered.
    if (node == entry->node) return row(entry->row) != nullptr ? entry : nullptr;
  }
  return nullptr;
}

std::vector<MenuItem> CommandMenu::items() const {
  size_t count = 0;
  const Entry* all = entries(&count);
  std::vector<MenuItem> items;
  for (const Entry* entry = all; entry != all + count; ++entry) {
    if (row(entry->row) != nullptr) items.push_back({entry->node, entry->name});
  }
  return items;
}

const CommandRow* CommandMenu::row(const char* name) const {
  // A linear search by name over the host's rows; the pointer stays valid as long as the host
  // keeps that vector.
  for (const CommandRow& each : host_->menuRows()) {
    if (std::string(name) == each.name) return &each;
  }
  return nullptr;
}

CommandMenu::Session* CommandMenu::sessionFor(const MenuRequest& request) {
  // A fresh request always starts over: when the map is full the session with the smallest
  // `started` goes first, and then any session already under this id is overwritten.
  if (request.fresh) {
    if (sessions_.size() >= kMaxSessions) {
      sessions_.erase(std::min_element(sessions_.begin(), sessions_.end(), [](auto& a, auto& b) {
        return a.second.started < b.second.started;
      }));
    }
    Session& session = sessions_[request.session];
    // `started` takes the next value of a counter that only grows, so a later session always has a
    // larger number than an earlier one.
    session = Session{request.node, request.from, ++sessionsStarted_, false, std::nullopt, {}};
    return &session;
  }
  const auto found = sessions_.find(request.session);
  // A continuation must match the node and sender its session began with; otherwise handle answers
  // a bad request.
  if (found == sessions_.end() || found->second.node != request.node ||
      found->second.from != request.from) {
    return nullptr;
  }
  return &found->second;
}

// Order matters: the node is checked first, cancel then ends the session whether or not it exists,
// and only then is a session found or started; going back a step is never supported.
MenuResponse CommandMenu::handle(const MenuRequest& request) {
  MenuResponse bad;
  bad.status = MenuResponse::Status::kBadRequest;
  const Entry* entry = find(request.node);
  if (entry == nullptr) return bad;
  if (request.action == MenuRequest::Action::kCancel) {
    sessions_.erase(request.session);
    MenuResponse canceled;
    canceled.status = MenuResponse::Status::kCanceled;
    return canceled;
  }
  Session* session = sessionFor(request);
  if (session == nullptr || request.action == MenuRequest::Action::kPrevious) return bad;

  // While a phrase is awaited, whatever the request sends is read as the phrase; a wrong one
  // erases the session.
  if (session->awaitingPhrase) {
    if (!host_->openWindowWithPhrase(request.from, valueOf(request.values, kPhraseField))) {
      sessions_.erase(request.session);
      MenuResponse forbidden;
      forbidden.status = MenuResponse::Status::kForbidden;
      return forbidden;
    }
    session->awaitingPhrase = false;
    // std::exchange empties `held`, so the form kept while the window was closed is submitted
    // once, now that the window is open.
    if (std::optional<Values> held = std::exchange(session->held, std::nullopt)) {
      return submit(*entry, request.session, *held);
    }
    return firstStep(*entry, request.session);
  }
  if (!host_->menuWindowOpen()) {
    session->awaitingPhrase = true;
    // A fresh request has no filled-in form to keep, so only a continuation's values are held for
    // after the phrase.
    if (!request.fresh) session->held = request.values;
    MenuResponse ask;
    ask.status = MenuResponse::Status::kExecuting;
    ask.lastStep = false;
    ask.form = MenuForm{kPhraseTitle, kPhraseInstructions, {}, {}, {}};
    MenuField phrase =
        textField(kPhraseField, kPhraseTitle, nullptr, MenuField::Type::kTextPrivate);
    ask.form->fields.push_back(std::move(phrase));
    return ask;
  }
  // The window is renewed before the step runs, as a typed command would renew it.
  host_->renewWindow(request.from);
  return request.fresh ? firstStep(*entry, request.session)
                       : submit(*entry, request.session, request.values);
}

MenuResponse CommandMenu::firstStep(const Entry& entry, const std::string& session) {
  // Help has no form: its table is the answer, and finish ends the session.
  if (entry.kind == Entry::Kind::kHelp) return finish(session, help());
  std::vector<Reply> answered;
  std::optional<MenuForm> form = formOf(entry, &answered);
  // A command can answer without a form, such as Reminders when none is pending.
  if (!form) return finish(session, answerOf(entry, std::move(answered)));
  const auto under = sessions_.find(session);
  // The list fields of the form shown are kept so choiceProblem checks a later submission against
  // this very form.
  if (under != sessions_.end()) {
    under->second.offered.clear();
    for (const MenuField& field : form->fields) {
      if (field.type == MenuField::Type::kListSingle) under->second.offered.push_back(field);
    }
  }
  MenuResponse response;
  response.status = MenuResponse::Status::kExecuting;
  response.form = std::move(form);
  return response;
}

MenuResponse CommandMenu::submit(const Entry& entry, const std::string& session,
                                 const Values& values) {
  // The offered choices are checked before callOf, so a choice not offered never reaches a row.
  std::string problem = choiceProblem(session, values);
  std::optional<RowCall> call;
  if (problem.empty()) call = callOf(entry, values, &problem);
  if (!call) {
    // firstStep builds the form afresh and records its choices anew; the problem is put in front
    // of its instructions.
    MenuResponse again = firstStep(entry, session);
    // In the form too: a client that shows a form hides the note of its step (profanity).
    if (again.form) {
      again.form->instructions =
          problem + (again.form->instructions.empty() ? "" : "\n" + again.form->instructions);
    }
    // No form to show again (the last reminder has gone meanwhile): the problem and why not.
    const std::string note = again.note.empty() ? problem : problem + " " + again.note;
    return withNote(std::move(again), note, true);
  }
  // The row runs through the host as a typed command would; its immediate replies become the
  // answer, and finish ends the session unless that answer asks for another step.
  return finish(session, answerOf(entry, host_->runForMenu(call->row.c_str(), call->argument)));
}

std::string CommandMenu::choiceProblem(const std::string& session, const Values& values) const {
  const auto under = sessions_.find(session);
  if (under == sessions_.end()) return "";
  // Each offered field must come back with exactly one value equal to one of its options' values;
  // a field missing from `values` fails too.
  for (const MenuField& field : under->second.offered) {
    const auto sent = values.find(field.var);
    const bool one = sent != values.end() && sent->second.size() == 1;
    const bool offered =
        one && std::any_of(field.options.begin(), field.options.end(),
                           [&](const auto& option) { return option.second == sent->second[0]; });
    if (!offered) return std::string(kNotOffered) + field.label + ".";
  }
  return "";
}

MenuResponse CommandMenu::finish(const std::string& session, MenuResponse response) {
  // A session is kept only while its command waits for another form; every other outcome forgets
  // it.
  if (response.status != MenuResponse::Status::kExecuting) sessions_.erase(session);
  return response;
}

MenuResponse CommandMenu::answerOf(const Entry& entry, std::vector<Reply> replies) {
  MenuResponse response;
  // Trace: no replies give kNothingYet, one gives its text as the note, more than kFormRows texts
  // or more than kFormBytes in all go out as messages, and e.g. three texts of 100 bytes become a
  // one-column table headed by the command's name.
  if (replies.empty()) return withNote(response, kNothingYet);
  if (replies.size() == 1) return withNote(response, replies.front().text);
  size_t bytes = 0;
  for (const Reply& reply : replies) bytes += reply.text.size();
  if (replies.size() > kFormRows || bytes > kFormBytes) {
    host_->sendAsMessages(std::move(replies));
    return withNote(response, kAnswerFollows);
  }
  MenuForm table{entry.name, "", {}, {{kTextColumn, entry.name}}, {}};
  for (Reply& reply : replies) table.rows.push_back({std::move(reply.text)});
  response.form = std::move(table);
  return response;
}

MenuResponse CommandMenu::help() const {
  MenuResponse response;
  MenuForm table{"Help", "", {}, {{"command", "Command"}, {"help", "What it does"}}, {}};
  for (const CommandRow& each : host_->menuRows()) {
    // One row for each command row, in the host's order, shown as "name:argument" with its help
    // line.
    table.rows.push_back({std::string(each.name) + ":" + each.argument, each.help});
  }
  response.form = std::move(table);
  return response;
}

std::optional<MenuForm> CommandMenu::formOf(const Entry& entry, std::vector<Reply>* answered) {
  const CommandRow* command = row(entry.row);
  // The instructions default to the row's help line; `command` is used without a null check below
  // because find only returns entries whose row exists.
  MenuForm form{entry.name, command != nullptr ? command->help : "", {}, {}, {}};
  switch (entry.kind) {
    case Entry::Kind::kNewNote: {
      form.instructions.clear();
      form.fields.push_back(textField("text", "Text", nullptr, MenuField::Type::kTextMulti));
      std::vector<std::pair<std::string, std::string>> kinds;
      // The kinds offered are the actions that store a message and whose row the bot has.
      for (size_t i = 0; i < kActionCount; ++i) {
        if (kActions[i].storesMessage && row(kActions[i].name) != nullptr) {
          kinds.emplace_back(kindLabel(kActions[i].name), kActions[i].name);
        }
      }
      form.fields.push_back(listField("kind", "Kind", std::move(kinds)));
      break;
    }
    case Entry::Kind::kWords:
      form.fields.push_back(textField("words", "Words", command->argument));
      break;
    case Entry::Kind::kShow:
      form.fields.push_back(textField("what", kShowLabel, command->argument));
      break;
    case Entry::Kind::kNote:
      form.fields.push_back(textField("note", kNoteLabel, command->argument));
      break;
    case Entry::Kind::kChoice:
      form.fields.push_back(
          listField("choice", entry.name, sameLabels(choicesOf(command->argument, kBackUpNow))));
      break;
    case Entry::Kind::kReminders: {
      // The pending reminders as the reminders row lists them, each naming its note.
      std::vector<std::pair<std::string, std::string>> pending;
      // The reminders row runs with an empty argument; only its replies that name a note (note >
      // 0) become choices, each valued by its note number.
      for (Reply& reply : host_->runForMenu(entry.row, "")) {
        if (reply.note > 0) {
          pending.emplace_back(reply.text, std::to_string(reply.note));
        }
      }
      if (pending.empty()) {
        answered->push_back({kNoReminder, 0, ""});
        return std::nullopt;
      }
      form.instructions = "Pick a reminder and what to do with it.";
      form.fields.push_back(listField("reminder", "Reminder", std::move(pending)));
      form.fields.push_back(
          listField("do", "Do", {std::begin(kReminderChoices), std::end(kReminderChoices)}));
      break;
    }
    case Entry::Kind::kHelp:
      return std::nullopt;
  }
  return form;
}

std::optional<CommandMenu::RowCall> CommandMenu::callOf(const Entry& entry, const Values& values,
                                                        std::string* problem) const {
  const auto missing = [&](const char* label) {
    *problem = std::string(kMissingField) + label + ".";
    return std::nullopt;
  };
  const auto notOffered = [&](const char* label) {
    *problem = std::string(kNotOffered) + label + ".";
    return std::nullopt;
  };
  const CommandRow* command = row(entry.row);
  switch (entry.kind) {
    // The kind is checked again here, since a submitted value may name any action.
    case Entry::Kind::kNewNote: {
      const std::string text = valueOf(values, "text");
      const std::string kind = valueOf(values, "kind");
      if (text.empty()) return missing("Text");
      const ActionEntry* action = findAction(kind.c_str());
      if (action == nullptr || !action->storesMessage || row(action->name) == nullptr) {
        return notOffered("Kind");
      }
      // The kind chosen is itself the row to run, with the text as its argument.
      return RowCall{kind, text};
    }
    case Entry::Kind::kWords: {
      const std::string words = valueOf(values, "words");
      if (words.empty()) return missing("Words");
      return RowCall{entry.row, words};
    }
    case Entry::Kind::kShow: {
      const std::string what = valueOf(values, "what");
      if (what.empty()) return missing(kShowLabel);
      return RowCall{entry.row, what};
    }
    case Entry::Kind::kNote: {
      const std::string note = valueOf(values, "note");
      if (note.empty()) return missing(kNoteLabel);
      return RowCall{entry.row, note};
    }
    case Entry::Kind::kChoice: {
      const std::string choice = valueOf(values, "choice");
      const std::vector<std::string> choices = choicesOf(command->argument, kBackUpNow);
      // The choice must be one that choicesOf gives for the row's argument form, e.g. "md", "json"
      // or "csv" for "md|json|csv".
      if (std::find(choices.begin(), choices.end(), choice) == choices.end()) {
        return notOffered(entry.name);
      }
      // "now" stands for the argument left out.
      const bool leftOut = choice == kBackUpNow && std::string(command->argument).front() == '[';
      // Trace for argument "[on|off]" and choice "now": leftOut is true, so the row runs with an
      // empty argument; "on" runs as "on".
      return RowCall{entry.row, leftOut ? std::string() : choice};
    }
    case Entry::Kind::kReminders: {
      const std::string note = valueOf(values, "reminder");
      const std::string todo = valueOf(values, "do");
      // The reminder's value must be all digits, as formOf built it from a note number.
      if (note.empty() || note.find_first_not_of("0123456789") != std::string::npos) {
        return notOffered("Reminder");
      }
      for (const auto& [label, choice] : kReminderChoices) {
        if (todo != choice) continue;
        const size_t blank = todo.find(' ');
        if (blank == std::string::npos) return RowCall{todo, note};
        // The choice's first word is the row and the rest follows the note: for note "12", "snooze
        // 1h" runs row "snooze" with "12 1h", and "cancel" runs "cancel" with "12".
        return RowCall{todo.substr(0, blank), note + todo.substr(blank)};
      }
      return notOffered("Do");
    }
    case Entry::Kind::kHelp:
      break;
  }
  return std::nullopt;
}

}  // namespace tamberlin

// What the owner's client adds to a message: a correction of the message that stored a note
// edits that note, a reaction to a message that names a note acts on it, and so does a reply.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/trimmed.h"
#include "bot/core/bot.h"
#include "bot/core/command_parser.h"
#include "db/database.h"

namespace tamberlin {

namespace {

constexpr char kNamesNoNote[] = "That message names no note.";
constexpr char kSnoozeByReaction[] = "10m";
constexpr char kFileNotHttp[] = "Only files at http or https links can be kept.";

// The emoji without its presentation selector (U+FE0F) and skin tones (U+1F3FB..U+1F3FF).
std::string plainEmoji(std::string emoji) {
  for (const std::string& mark :
       {std::string("\xEF\xB8\x8F"), std::string("\xF0\x9F\x8F\xBB"),
        std::string("\xF0\x9F\x8F\xBC"), std::string("\xF0\x9F\x8F\xBD"),
        std::string("\xF0\x9F\x8F\xBE"), std::string("\xF0\x9F\x8F\xBF")}) {
    for (size_t at = emoji.find(mark); at != std::string::npos; at = emoji.find(mark)) {
      emoji.erase(at, mark.size());
    }
  }
  return emoji;
}

// The command a reaction stands for; null for one that means nothing to the bot.
const char* commandOfReaction(const std::string& reaction) {
  struct Meaning {
    const char* emoji;
    const char* command;
  };
  static const Meaning kMeanings[] = {
      {"\u2705", "done"},        // white heavy check mark
      {"\U0001F44D", "done"},    // thumbs up
      {"\u274C", "cancel"},      // cross mark
      {"\U0001F4A4", "snooze"},  // sleeping symbol
      {"\u23F0", "snooze"},      // alarm clock
  };
  const std::string plain = plainEmoji(reaction);
  for (const Meaning& meaning : kMeanings) {
    if (plain == meaning.emoji) return meaning.command;
  }
  return nullptr;
}

}  // namespace

void Tamberlin::carryOut(const char* body, const MessageFacts& facts) {
  commandMessageIds_.clear();
  for (const std::string& id : {facts.id, facts.originId}) {
    if (!id.empty()) commandMessageIds_.push_back(id);
  }
  // A correction of a message that stored nothing, and a reply that names no note or says no
  // word about one, are messages like any other.
  const MessageNotes::Lookup corrected = messageNotes_.find(facts.correctsId);
  const std::string replyText = facts.bodyWithoutFallback ? *facts.bodyWithoutFallback : body;
  const std::optional<NoteCommand> replyCommand =
      facts.replyToId.empty() ? std::nullopt : noteCommandOf(replyText);
  const MessageNotes::Lookup repliedTo =
      replyCommand ? messageNotes_.find(facts.replyToId) : MessageNotes::Lookup();
  if (facts.isReaction) {
    react(facts);
  } else if (!facts.oobUrl.empty() && trimmed(body) == facts.oobUrl) {
    keepFile(facts.oobUrl);
  } else if (corrected.state != MessageNotes::Lookup::State::kUnknown) {
    if (const std::optional<int32_t> note = liveNote(corrected)) {
      runRow("edit", std::to_string(*note) + " " + noteTextOf(body));
    }
  } else if (repliedTo.state != MessageNotes::Lookup::State::kUnknown) {
    if (const std::optional<int32_t> note = liveNote(repliedTo)) {
      runRow(replyCommand->name.c_str(),
             std::to_string(*note) + (replyCommand->rest.empty() ? "" : " " + replyCommand->rest));
    }
  } else {
    processCommand(facts.replyToId.empty() ? body : replyText.c_str());
  }
  commandMessageIds_.clear();
}

void Tamberlin::keepFile(const std::string& url) {
  // What a client sends after an HTTP upload: the server deletes uploads after a while, so the
  // file is fetched at once, as the link of a download note tagged "file".
  const std::string scheme = url.substr(0, url.find(':'));
  std::string lower;
  for (char c : scheme) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if ((lower != "http" && lower != "https") || url.find("://") != scheme.size()) {
    reply(kFileNotHttp);
    return;
  }
  if (const CommandRow* row = findCommand("download")) row->run("file", url.c_str());
}

std::string Tamberlin::noteTextOf(const char* body) const {
  // "todo:buy oat milk" corrects the note "buy milk": the text after the action's name.
  const ParsedCommand command = parseCommand(body, false);
  if (command.kind == CommandKind::kAction && command.row != nullptr &&
      command.row->storesMessage && command.argument != nullptr && *command.argument != '\0') {
    return command.argument;
  }
  return body;
}

std::optional<int32_t> Tamberlin::liveNote(const MessageNotes::Lookup& found) {
  switch (found.state) {
    case MessageNotes::Lookup::State::kNote:
      return found.note;
    case MessageNotes::Lookup::State::kDeletedNote:
      reply("Note " + std::to_string(found.note) + " is deleted.");
      return std::nullopt;
    case MessageNotes::Lookup::State::kUnknown:
      break;
  }
  reply(kNamesNoNote);
  return std::nullopt;
}

void Tamberlin::react(const MessageFacts& facts) {
  // The reactions are the whole set the owner now has on the message; each one the bot knows
  // acts once.
  std::vector<std::string> commands;
  for (const std::string& reaction : facts.reactions) {
    const char* command = commandOfReaction(reaction);
    if (command != nullptr &&
        std::find(commands.begin(), commands.end(), command) == commands.end()) {
      commands.push_back(command);
    }
  }
  if (commands.empty()) return;  // other reactions change nothing
  const std::optional<int32_t> note = liveNote(messageNotes_.find(facts.reactionTo));
  if (!note) return;
  for (const std::string& command : commands) {
    runRow(command.c_str(), command == "snooze" ? std::to_string(*note) + " " + kSnoozeByReaction
                                                : std::to_string(*note));
  }
}

std::optional<Tamberlin::NoteCommand> Tamberlin::noteCommandOf(const std::string& text) {
  const std::string words = trimmed(text);
  const size_t end = words.find_first_of(" \t");
  NoteCommand command{words.substr(0, end),
                      end == std::string::npos ? "" : trimmed(words.substr(end))};
  static const char* const kAlone[] = {"done", "undone", "delete", "cancel", "show", "get"};
  for (const char* name : kAlone) {
    if (command.name == name && command.rest.empty()) return command;
  }
  if (command.name == "snooze") return command;  // with or without a time
  return std::nullopt;
}

void Tamberlin::runRow(const char* name, const std::string& argument) {
  if (const CommandRow* row = findCommand(name)) row->run(name, argument.c_str());
}

std::string Tamberlin::newMessageId() {
  // The wall clock keeps ids of separate runs apart; the count keeps those of one run apart.
  return "tamberlin-" + std::to_string(env()->wallMillis()) + "-" + std::to_string(++sentIdCount_);
}

void Tamberlin::rememberSentNotes(const std::vector<std::pair<std::string, int32_t>>& sent) {
  if (sent.empty() || !database_.isOpen()) return;
  const int64_t now = env()->wallMillis() / 1000;
  // One transaction for a whole answer: a thousand rows cost one write to the disk.
  bookkeeping([&] {
    Transaction transaction(&database_);
    for (const auto& [id, note] : sent) messageNotes_.remember(id, note, now);
    if (transaction.ok()) transaction.commit();
  });
}

void Tamberlin::bookkeeping(const std::function<void()>& write) {
  const int64_t before = database_.totalChanges();
  write();
  bookkeepingChanges_ += database_.totalChanges() - before;
}

}  // namespace tamberlin

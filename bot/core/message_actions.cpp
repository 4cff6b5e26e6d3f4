// What the owner's client adds to a message: a correction of the message that stored a note
// edits that note, a reaction to a message that names a note acts on it, and so does a reply.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/trimmed.h"
#include "bot/common/sql_text.h"
#include "bot/core/action_table.h"
#include "bot/core/command_parser.h"
#include "bot/core/message_commands.h"
#include "db/database.h"

namespace tamberlin {

namespace {

constexpr char kNamesNoNote[] = "That message names no note.";
constexpr char kSnoozeByReaction[] = "10m";
constexpr char kFileNotHttp[] = "Only files at http or https links can be kept.";
constexpr char kUpdateFailed[] = "ERROR: Could not update message.";
// The tag of a shared file: a download under another name.
constexpr char kFileTag[] = "file";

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

void MessageCommands::carryOut(const std::string& sender, const char* body,
                               const MessageFacts& facts) {
  commandMessageIds_.clear();
  for (const std::string& id : {facts.id, facts.originId}) {
    if (!id.empty()) commandMessageIds_.push_back(id);
  }
  // A correction of a message that stored nothing, and a reply that names no note or says no
  // word about one, are messages like any other.
  const MessageNotes::Lookup corrected = find(facts.correctsId);
  const std::string replyText = facts.bodyWithoutFallback ? *facts.bodyWithoutFallback : body;
  const std::optional<NoteCommand> replyCommand =
      facts.replyToId.empty() ? std::nullopt : noteCommandOf(replyText);
  const MessageNotes::Lookup repliedTo =
      replyCommand ? find(facts.replyToId) : MessageNotes::Lookup();
  if (facts.isReaction) {
    react(sender, facts);
  } else if (!facts.oobUrl.empty() && trimmed(body) == facts.oobUrl) {
    keepFile(facts.oobUrl);
  } else if (corrected.state != MessageNotes::Lookup::State::kUnknown) {
    if (const std::optional<int32_t> note = liveNote(corrected)) correct(*note, body);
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

void MessageCommands::keepFile(const std::string& url) {
  // What a client sends after an HTTP upload: the server deletes uploads after a while, so the
  // file is fetched at once, as the link of a download note tagged "file".
  const std::string scheme = url.substr(0, url.find(':'));
  std::string lower;
  for (char c : scheme) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // aesgcm: a file shared in an encrypted chat, fetched over https and decrypted by the download.
  if ((lower != "http" && lower != "https" && lower != "aesgcm") ||
      url.find("://") != scheme.size()) {
    reply(kFileNotHttp);
    return;
  }
  if (const CommandRow* row = rows_->findCommand("download")) row->run(kFileTag, url.c_str());
}

void MessageCommands::correct(int32_t note, const char* body) {
  // An answer to "Apply action?" chose the note's tag, never its text: its correction retags.
  const ParsedCommand answer = parseCommand(body, true);
  const bool isAnswer = answer.onPendingText || answer.kind == CommandKind::kDecline ||
                        answer.kind == CommandKind::kDeleteAnswer;
  if (isAnswer) {
    retag(note, answer);
  } else {
    runRow("edit", std::to_string(note) + " " + noteTextOf(body));
  }
  // Clients chain corrections (profanity names the previous one rather than the first): this
  // message names the note too.
  bookkeeping([&] {
    Transaction transaction(database_);
    for (const std::string& id : commandMessageIds_) messageNotes_.remember(id, note, nowSeconds());
    if (transaction.ok()) transaction.commit();
  });
}

void MessageCommands::retag(int32_t note, const ParsedCommand& answer) {
  const std::string number = std::to_string(note);
  // Only a plain tag may come or go: a reminder or a download stays with the note it was made for.
  const auto plain = [](const std::string& tag) {
    const ActionEntry* action = findAction(tag.c_str());
    return action == nullptr ||
           (action->storesMessage && action->id != kDownloadAction && action->id != kRemindAction);
  };
  const bool chosen =
      (answer.kind == CommandKind::kAction || answer.kind == CommandKind::kCustom) &&
      !answer.name.empty() && plain(answer.name);
  if (!chosen) {
    reply("Note " + number + " keeps its tag: an answer can only be corrected to yes:store, " +
          "yes:todo, yes:idea, yes:buy or custom:<name>.");
    return;
  }
  std::string current;
  database_->execute(("SELECT action FROM message WHERE id=" + number).c_str(), collectText,
                     &current);
  if (!plain(current) || current == kFileTag) {
    reply("Note " + number + " keeps its tag " + current + ": send it again to change it.");
    return;
  }
  if (!database_->execute(sql::updateAction(note, answer.name.c_str()).c_str())) {
    reply(kUpdateFailed);
    return;
  }
  reply("Note " + number + " is now tagged " + answer.name + ".");
}

std::string MessageCommands::noteTextOf(const char* body) const {
  // "todo:buy oat milk" corrects the note "buy milk": the text after the action's name.
  const ParsedCommand command = parseCommand(body, false);
  if (command.kind == CommandKind::kAction && command.row != nullptr &&
      command.row->storesMessage && command.argument != nullptr && *command.argument != '\0') {
    return command.argument;
  }
  return body;
}

std::optional<int32_t> MessageCommands::liveNote(const MessageNotes::Lookup& found) {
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

void MessageCommands::react(const std::string& sender, const MessageFacts& facts) {
  // The reactions are the whole set the sender now has on the message: only what it means that
  // the sender's last set did not mean acts, once.
  std::string meant;
  for (const std::string& reaction : facts.reactions) {
    const char* command = commandOfReaction(reaction);
    if (command != nullptr &&
        (" " + meant + " ").find(std::string(" ") + command + " ") == std::string::npos) {
      meant += (meant.empty() ? "" : " ") + std::string(command);
    }
  }
  const MessageNotes::Lookup found = find(facts.reactionTo);
  const std::string who = sender.substr(0, sender.find('/'));
  std::string before;
  if (found.state != MessageNotes::Lookup::State::kUnknown) {
    before = messageNotes_.reactions(facts.reactionTo, who);
    bookkeeping(
        [&] { messageNotes_.rememberReactions(facts.reactionTo, who, meant, nowSeconds()); });
  }
  std::vector<std::string> commands;
  for (size_t at = 0; at < meant.size();) {
    const size_t end = std::min(meant.find(' ', at), meant.size());
    const std::string command = meant.substr(at, end - at);
    if ((" " + before + " ").find(" " + command + " ") == std::string::npos) {
      commands.push_back(command);
    }
    at = end + 1;
  }
  if (commands.empty()) return;  // other reactions, and those the last set had, change nothing
  const std::optional<int32_t> note = liveNote(found);
  if (!note) return;
  for (const std::string& command : commands) {
    runRow(command.c_str(), command == "snooze" ? std::to_string(*note) + " " + kSnoozeByReaction
                                                : std::to_string(*note));
  }
}

std::optional<MessageCommands::NoteCommand> MessageCommands::noteCommandOf(
    const std::string& text) {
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

}  // namespace tamberlin

// CommandMenu: the owner's command menu: New note, Search notes, Search pages, Show, Reminders,
// Get a kept file, Export, Backup and Help, each a form built from the command rows it runs
// (their names, the forms of their arguments, their help lines), so a row declared once also
// feeds the menu.
//
// Contract
// - Chat thread only. The host (the core) has checked that the request comes from the owner.
// - A step of a command started or continued while the window is closed first asks for the
//   phrase in a private field. The right phrase opens the window as the chat phrase does, and the
//   command goes on where it was (a form submitted while the window was closed is carried out
//   then); a wrong one ends it with `forbidden`, without a word of why. Every other step renews
//   the window, as a typed command does.
// - A filled-in form runs the same row a typed command runs, with the argument the fields give.
//   What the row replies at once comes back in the answer: one text as its note, up to
//   kFormRows texts (kFormBytes in all) as a result table, a longer answer as the usual messages
//   (the note says so). What comes later (a download's outcome) comes as a message.
// - A form with a required field left empty, or a choice it did not offer, is shown again with
//   what is wrong as an error note and as the first line of its instructions, and nothing is run.
//   A choice is checked against the options this run of the command offered, not against what
//   would be offered now (a reminder set after the list was shown is no choice of that list).
// - At most kMaxSessions commands are under way; starting one more forgets the oldest. A step of
//   a command that is not under way (or is another sender's) is a bad request.
#ifndef TAMBERLIN_BOT_CORE_COMMAND_MENU_H_
#define TAMBERLIN_BOT_CORE_COMMAND_MENU_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bot/core/feature.h"
#include "bot/core/reply_queue.h"
#include "chat/menu_form.h"

namespace tamberlin {

// What the menu asks of the core.
class MenuHost {
 public:
  virtual ~MenuHost() = default;
  // Every command row, in the order help: lists them.
  virtual const std::vector<CommandRow>& menuRows() const = 0;
  // Whether the window is open now.
  virtual bool menuWindowOpen() const = 0;
  // Opens the window for `from` when `phrase` is the phrase; false otherwise.
  virtual bool openWindowWithPhrase(const std::string& from, const std::string& phrase) = 0;
  // A step of the owner at `from` inside the window: it lasts from now, as after a command.
  virtual void renewWindow(const std::string& from) = 0;
  // Runs row `name` with `argument`, as if the owner had typed `name:argument`; the replies it
  // gave at once, in order, instead of sending them.
  virtual std::vector<Reply> runForMenu(const char* name, const std::string& argument) = 0;
  // Queues `replies` as the usual messages.
  virtual void sendAsMessages(std::vector<Reply> replies) = 0;
};

class CommandMenu {
 public:
  static constexpr size_t kFormRows = 25;
  static constexpr size_t kFormBytes = 3000;
  static constexpr size_t kMaxSessions = 8;

  // `host` is not owned and must outlive the menu.
  explicit CommandMenu(MenuHost* host) : host_(host) {}

  // The commands, in the order the menu lists them.
  std::vector<MenuItem> items() const;
  MenuResponse handle(const MenuRequest& request);

 private:
  using Values = std::map<std::string, std::vector<std::string>>;
  struct Entry;
  struct RowCall {
    std::string row;
    std::string argument;
  };
  struct Session {
    std::string node;
    std::string from;
    uint64_t started = 0;
    bool awaitingPhrase = false;
    std::optional<Values> held;      // a form submitted while the window was closed
    std::vector<MenuField> offered;  // the choice fields of the form last shown
  };

  // The menu's commands, all of them; the one at `node` when the bot has its row, else null.
  static const Entry* entries(size_t* count);
  const Entry* find(const std::string& node) const;
  Session* sessionFor(const MenuRequest& request);
  // The command's first step: its form (its choices kept in the session), or its answer when it
  // has none.
  MenuResponse firstStep(const Entry& entry, const std::string& session);
  // A filled-in form: run, or shown again with what is wrong.
  MenuResponse submit(const Entry& entry, const std::string& session, const Values& values);
  // "" when every choice in `values` is one of those the session offered; else what is wrong.
  std::string choiceProblem(const std::string& session, const Values& values) const;
  // The answer made of the texts a row replied.
  MenuResponse answerOf(const Entry& entry, std::vector<Reply> replies);
  MenuResponse finish(const std::string& session, MenuResponse response);

  // The forms and what their fields run (command_menu.cpp).
  std::optional<MenuForm> formOf(const Entry& entry, std::vector<Reply>* answered);
  std::optional<RowCall> callOf(const Entry& entry, const Values& values,
                                std::string* problem) const;
  MenuResponse help() const;
  const CommandRow* row(const char* name) const;

  MenuHost* host_;
  std::map<std::string, Session> sessions_;
  uint64_t sessionsStarted_ = 0;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BOT_CORE_COMMAND_MENU_H_

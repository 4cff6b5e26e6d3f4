// The command menu as plain data: what the owner's client asks of a menu command (MenuRequest),
// what the bot answers (MenuResponse) and the forms in between, so the bot fills and reads forms
// without the library. chat/adhoc_menu.h carries them as ad-hoc commands (XEP-0050) with data
// forms (XEP-0004).
//
// Contract: plain values; MenuHandler's members run on the chat thread.
#ifndef TAMBERLIN_CHAT_MENU_FORM_H_
#define TAMBERLIN_CHAT_MENU_FORM_H_

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tamberlin {

// One field of a form to fill in.
struct MenuField {
  enum class Type { kTextSingle, kTextMulti, kTextPrivate, kListSingle };
  Type type = Type::kTextSingle;
  std::string var;
  std::string label;
  std::string description;
  bool required = false;
  std::vector<std::string> values;  // what it holds at first (a text-multi's lines)
  std::vector<std::pair<std::string, std::string>> options;  // (label, value), in this order
};

// A form to fill in (fields), or a result: a table (columns and rows) and nothing else.
struct MenuForm {
  std::string title;
  std::string instructions;  // line by line; some clients show only the first line
  std::vector<MenuField> fields;
  std::vector<std::pair<std::string, std::string>> columns;  // (var, label) of a result table
  std::vector<std::vector<std::string>> rows;                // a value for each column
};

// One command of the menu as the client lists it.
struct MenuItem {
  std::string node;
  std::string name;
};

// A step of a menu command the client asks for.
struct MenuRequest {
  enum class Action { kExecute, kNext, kComplete, kPrevious, kCancel };
  std::string from;     // the full JID
  std::string node;     // which command
  std::string session;  // this run of it: new when `fresh`, else the one the client continues
  bool fresh = true;
  Action action = Action::kExecute;
  std::map<std::string, std::vector<std::string>> values;  // the submitted form, field by field
};

// The answer to a step.
struct MenuResponse {
  enum class Status { kExecuting, kCompleted, kCanceled, kForbidden, kBadRequest };
  Status status = Status::kCompleted;
  std::optional<MenuForm> form;  // while executing: the form to fill in; else a result
  bool lastStep = true;          // while executing: whether submitting the form completes it
  std::string note;              // a line shown with the answer
  bool noteIsError = false;
};

// What the menu asks of the bot.
class MenuHandler {
 public:
  virtual ~MenuHandler() = default;
  // Every command, in the order the menu lists them.
  virtual std::vector<MenuItem> menuItems() const = 0;
  // Whether `from` (a full JID) may see and run the commands.
  virtual bool mayUseMenu(const std::string& from) const = 0;
  virtual MenuResponse handleMenuRequest(const MenuRequest& request) = 0;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_CHAT_MENU_FORM_H_

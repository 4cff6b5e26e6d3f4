/*
 * Connects the library's ad-hoc command machinery to the bot's MenuHandler. The constructor
 * registers each menu item as a command node. Each incoming step is turned into a MenuRequest by
 * requestOf, and the handler's MenuResponse is turned back by answerOf, which uses formTag to
 * build the data form. Refusals go out as a canceled command carrying a stanza error. Access
 * checks and disco answers both depend on the handler's mayUseMenu. Forms are written as raw tags
 * wrapped in FormPlugin, so fields and options keep the order the handler gave them.
 */
#include "chat/adhoc_menu.h"

#include <gloox/clientbase.h>
#include <gloox/dataform.h>
#include <gloox/disco.h>
#include <gloox/error.h>
#include <gloox/tag.h>

#include <memory>

namespace tamberlin {

namespace {

// A form written out by the bot: its fields and options go out in the bot's order (the
// library's own form sorts options by label).
class FormPlugin : public gloox::AdhocPlugin {
 public:
  // The plugin only carries outgoing answers: it has an empty filter and makes no instance from an
  // incoming tag. tag() hands out a fresh copy on every call while the plugin keeps its own, and
  // clone copies the tag deeply.
  explicit FormPlugin(gloox::Tag* tag) : gloox::AdhocPlugin(gloox::ExtDataForm), tag_(tag) {}
  // The plugin counts as present only while it holds a tag.
  operator bool() const override { return tag_ != nullptr; }
  const std::string& filterString() const override { return gloox::EmptyString; }
  gloox::StanzaExtension* newInstance(const gloox::Tag*) const override { return nullptr; }
  gloox::Tag* tag() const override { return tag_->clone(); }
  gloox::StanzaExtension* clone() const override { return new FormPlugin(tag_->clone()); }

 private:
  std::unique_ptr<gloox::Tag> tag_;
};

// kTextSingle and any value outside the enum both fall through to "text-single".
const char* typeName(MenuField::Type type) {
  switch (type) {
    case MenuField::Type::kTextMulti:
      return "text-multi";
    case MenuField::Type::kTextPrivate:
      return "text-private";
    case MenuField::Type::kListSingle:
      return "list-single";
    case MenuField::Type::kTextSingle:
      break;
  }
  return "text-single";
}

// Execute and every action not listed here become kExecute.
MenuRequest::Action actionOf(gloox::Adhoc::Command::Action action) {
  switch (action) {
    case gloox::Adhoc::Command::Cancel:
      return MenuRequest::Action::kCancel;
    case gloox::Adhoc::Command::Previous:
      return MenuRequest::Action::kPrevious;
    case gloox::Adhoc::Command::Next:
      return MenuRequest::Action::kNext;
    case gloox::Adhoc::Command::Complete:
      return MenuRequest::Action::kComplete;
    default:
      return MenuRequest::Action::kExecute;
  }
}

void addValue(gloox::Tag* field, const std::string& value) {
  // Constructing a Tag with a parent adds it as a child of that parent, so the new element is not
  // kept here.
  new gloox::Tag(field, "value", value);
}

constexpr char kColumnJoint[] = " \u2014 ";  // an em dash between a row's columns

// `text` line by line, each given to `each`.
template <typename Each>
void forEachLine(const std::string& text, Each each) {
  // Splits on '\n' only: "a\nb" gives "a" and "b", "a\n" gives "a" and an empty line, and empty
  // text gives one empty line.
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    each(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return;
    start = end + 1;
  }
}

// A result table's rows as plain lines, one `fixed` field each: what a client that draws no
// table shows of it.
void addTableAsLines(gloox::Tag* x, const MenuForm& form) {
  for (const std::vector<std::string>& row : form.rows) {
    std::string text;
    for (const std::string& cell : row) {
      // Empty cells are skipped so no joint is doubled: the row {"3", "", "buy milk"} becomes "3 —
      // buy milk". A row of only empty cells yields one empty fixed line.
      if (cell.empty()) continue;
      text += (text.empty() ? "" : kColumnJoint) + cell;
    }
    // A cell that contains a newline spreads over several fixed fields, one per line.
    forEachLine(text, [x](const std::string& line) {
      auto* field = new gloox::Tag(x, "field");
      field->addAttribute("type", "fixed");
      addValue(field, line);
    });
  }
}

}  // namespace

AdhocMenu::AdhocMenu(gloox::ClientBase* client, MenuHandler* handler)
    : gloox::Adhoc(client), client_(client), handler_(handler) {
  for (const MenuItem& item : handler_->menuItems()) {
    registerAdhocCommandProvider(this, item.node, item.name);
    // The nodes are kept so the destructor can unregister them without asking the handler again.
    nodes_.push_back(item.node);
  }
  client_->disco()->addFeature(gloox::XMLNS_X_DATA);
}

AdhocMenu::~AdhocMenu() {
  // The handler may be gone by now: only what was kept is used.
  client_->disco()->removeFeature(gloox::XMLNS_X_DATA);
  for (const std::string& node : nodes_) removeAdhocCommandProvider(node);
}

bool AdhocMenu::handleAdhocAccessRequest(const gloox::JID& from, const std::string&) {
  // Only the sender's full JID decides access; the name of the command is not consulted.
  return handler_->mayUseMenu(from.full());
}

gloox::Disco::ItemList AdhocMenu::handleDiscoNodeItems(const gloox::JID& from, const gloox::JID& to,
                                                       const std::string& node) {
  // An empty answer lists no node, so someone who may not use the menu never sees a command's
  // name.
  if (!handler_->mayUseMenu(from.full())) return {};
  return gloox::Adhoc::handleDiscoNodeItems(from, to, node);
}

gloox::Disco::IdentityList AdhocMenu::handleDiscoNodeIdentities(const gloox::JID& from,
                                                                const std::string& node) {
  if (!handler_->mayUseMenu(from.full())) return {};
  return gloox::Adhoc::handleDiscoNodeIdentities(from, node);
}

gloox::StringList AdhocMenu::handleDiscoNodeFeatures(const gloox::JID& from,
                                                     const std::string& node) {
  if (!handler_->mayUseMenu(from.full())) return {};
  return gloox::Adhoc::handleDiscoNodeFeatures(from, node);
}

MenuRequest AdhocMenu::requestOf(const gloox::JID& from, const gloox::Adhoc::Command& command,
                                 const std::string& sessionID) {
  MenuRequest request;
  request.from = from.full();
  request.node = command.node();
  request.session = sessionID;
  // The request is fresh when the stanza carried no session ID, that is, on a command's first
  // step; session takes the ID passed in.
  request.fresh = command.sessionID().empty();
  request.action = actionOf(command.action());
  // Only a data form is read; any other payload leaves the values empty.
  if (const auto* form = dynamic_cast<const gloox::DataForm*>(command.plugin())) {
    for (const gloox::DataFormField* field : form->fields()) {
      if (field->name().empty()) continue;
      // Fields without a name are skipped, and a later field with the same name replaces the
      // earlier one's values.
      request.values[field->name()].assign(field->values().begin(), field->values().end());
    }
  }
  return request;
}

gloox::Tag* AdhocMenu::formTag(const MenuForm& form, bool toFillIn) {
  auto* x = new gloox::Tag("x", "xmlns", gloox::XMLNS_X_DATA);
  // A step that is still executing sends a form to fill in; a completed step sends a result.
  x->addAttribute("type", toFillIn ? "form" : "result");
  if (!form.title.empty()) new gloox::Tag(x, "title", form.title);
  if (!form.instructions.empty()) {
    forEachLine(form.instructions,
                [x](const std::string& line) { new gloox::Tag(x, "instructions", line); });
  }
  for (const MenuField& each : form.fields) {
    auto* field = new gloox::Tag(x, "field");
    field->addAttribute("var", each.var);
    field->addAttribute("type", typeName(each.type));
    if (!each.label.empty()) field->addAttribute("label", each.label);
    if (!each.description.empty()) new gloox::Tag(field, "desc", each.description);
    if (each.required) new gloox::Tag(field, "required");
    // Values and options are written in the order they are stored, each option as a label
    // attribute with a value child.
    for (const std::string& value : each.values) addValue(field, value);
    for (const auto& [label, value] : each.options) {
      auto* option = new gloox::Tag(field, "option");
      option->addAttribute("label", label);
      addValue(option, value);
    }
  }
  if (!form.columns.empty()) {
    // The fixed lines come before the reported header and items, so clients that draw only single
    // fields still show the rows.
    addTableAsLines(x, form);
    auto* reported = new gloox::Tag(x, "reported");
    for (const auto& [var, label] : form.columns) {
      auto* field = new gloox::Tag(reported, "field");
      field->addAttribute("var", var);
      field->addAttribute("label", label);
    }
    for (const std::vector<std::string>& row : form.rows) {
      auto* item = new gloox::Tag(x, "item");
      for (size_t i = 0; i < form.columns.size(); ++i) {
        auto* field = new gloox::Tag(item, "field");
        field->addAttribute("var", form.columns[i].first);
        // Each item gets one field per column: a short row is padded with empty values, and cells
        // beyond the last column appear only in the fixed lines above.
        addValue(field, i < row.size() ? row[i] : std::string());
      }
    }
  }
  return x;
}

std::unique_ptr<gloox::Adhoc::Command> AdhocMenu::answerOf(const MenuResponse& response,
                                                           const std::string& node,
                                                           const std::string& sessionID) {
  using Command = gloox::Adhoc::Command;
  switch (response.status) {
    case MenuResponse::Status::kForbidden:
    case MenuResponse::Status::kBadRequest:
      return nullptr;
    case MenuResponse::Status::kCanceled:
      return std::make_unique<Command>(node, sessionID, Command::Canceled);
    case MenuResponse::Status::kExecuting:
    case MenuResponse::Status::kCompleted:
      break;
  }
  // An executing step sends a form to fill in, and a completed step sends a result.
  const bool executing = response.status == MenuResponse::Status::kExecuting;
  gloox::AdhocPlugin* form =
      response.form ? new FormPlugin(formTag(*response.form, executing)) : nullptr;
  std::unique_ptr<Command> answer;
  if (executing) {
    // The default action and the only action offered are the same: Complete on the handler's last
    // step, Next otherwise.
    const Command::Action next = response.lastStep ? Command::Complete : Command::Next;
    answer = std::make_unique<Command>(node, sessionID, Command::Executing, next, next, form);
  } else {
    answer = std::make_unique<Command>(node, sessionID, Command::Completed, form);
  }
  // The note comes after the form and is marked as an error or as information according to
  // noteIsError.
  if (!response.note.empty()) {
    answer->addNote(new Command::Note(
        response.noteIsError ? Command::Note::Error : Command::Note::Info, response.note));
  }
  return answer;
}

void AdhocMenu::handleAdhocCommand(const gloox::JID& from, const gloox::Adhoc::Command& command,
                                   const std::string& sessionID) {
  using Command = gloox::Adhoc::Command;
  const MenuResponse response = handler_->handleMenuRequest(requestOf(from, command, sessionID));
  const std::string& node = command.node();
  if (std::unique_ptr<Command> answer = answerOf(response, node, sessionID)) {
    respond(from, answer.release());
    return;
  }
  // Nothing but the error: no word of why, nor of the owner or the window.
  const bool forbidden = response.status == MenuResponse::Status::kForbidden;
  // Forbidden maps to the auth/forbidden error and bad request maps to modify/bad-request, both
  // sent on a canceled command.
  respond(from, new Command(node, sessionID, Command::Canceled),
          new gloox::Error(forbidden ? gloox::StanzaErrorTypeAuth : gloox::StanzaErrorTypeModify,
                           forbidden ? gloox::StanzaErrorForbidden : gloox::StanzaErrorBadRequest));
}

}  // namespace tamberlin

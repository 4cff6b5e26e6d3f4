// AdhocMenu: the bot's command menu as the owner's client sees it: ad-hoc commands (XEP-0050)
// whose steps carry data forms (XEP-0004). It turns each request into a MenuRequest for the
// MenuHandler (chat/menu_form.h) and its MenuResponse into the answer.
//
// Contract
// - Made with a client (chat thread) and destroyed before it; registers every item of the
//   handler as a command node and offers ad-hoc commands and data forms in service discovery.
//   The list goes out in the library's order (clients sort it their own way).
// - Only a JID the handler lets use the menu sees its commands: anyone else gets an empty list,
//   no name of a command, and `forbidden` for any command they run. The handler checks again on
//   every step, so the list is never the only guard.
// - The handler answers each step at once; the answer goes back on the request's own IQ.
// - An answer is one every common client shows. A result table goes out twice in one form: as
//   `fixed` lines first (a row's columns joined by " — ", one line of text each), which clients
//   that draw only single forms print (profanity), then as `<reported>`/`<item>` rows, which
//   clients that draw tables show (Gajim, Cheogram). A form's instructions go out one element a
//   line, so the first line (a problem with what was sent, when the form comes again) is the one
//   every client prints. The note follows the form, as the library writes it.
#ifndef TAMBERLIN_CHAT_ADHOC_MENU_H_
#define TAMBERLIN_CHAT_ADHOC_MENU_H_

#include <gloox/adhoc.h>
#include <gloox/adhoccommandprovider.h>

#include <memory>
#include <string>
#include <vector>

#include "chat/menu_form.h"

namespace gloox {
class ClientBase;
class Tag;
}  // namespace gloox

namespace tamberlin {

class AdhocMenu : public gloox::Adhoc, public gloox::AdhocCommandProvider {
 public:
  // Neither is owned; the client must outlive the menu, the handler every request it gets.
  AdhocMenu(gloox::ClientBase* client, MenuHandler* handler);
  ~AdhocMenu() override;
  AdhocMenu(const AdhocMenu&) = delete;
  AdhocMenu& operator=(const AdhocMenu&) = delete;

  // gloox::AdhocCommandProvider
  void handleAdhocCommand(const gloox::JID& from, const gloox::Adhoc::Command& command,
                          const std::string& sessionID) override;
  bool handleAdhocAccessRequest(const gloox::JID& from, const std::string& command) override;

  // gloox::Adhoc, as a disco node handler: answered only for those who may use the menu.
  gloox::Disco::ItemList handleDiscoNodeItems(const gloox::JID& from, const gloox::JID& to,
                                              const std::string& node) override;
  gloox::Disco::IdentityList handleDiscoNodeIdentities(const gloox::JID& from,
                                                       const std::string& node) override;
  gloox::StringList handleDiscoNodeFeatures(const gloox::JID& from,
                                            const std::string& node) override;

  // The request a command stanza makes (its submitted form read field by field).
  static MenuRequest requestOf(const gloox::JID& from, const gloox::Adhoc::Command& command,
                               const std::string& sessionID);
  // A form as its jabber:x:data element: type "form" with fields, else "result". Owned by the
  // caller.
  static gloox::Tag* formTag(const MenuForm& form, bool toFillIn);
  // The <command> element that answers `response` (executing, completed or canceled) to step
  // `sessionID` of command `node`; null for a refusal, which goes out as an error instead.
  static std::unique_ptr<gloox::Adhoc::Command> answerOf(const MenuResponse& response,
                                                         const std::string& node,
                                                         const std::string& sessionID);

 private:
  gloox::ClientBase* client_;
  MenuHandler* handler_;
  std::vector<std::string> nodes_;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_CHAT_ADHOC_MENU_H_

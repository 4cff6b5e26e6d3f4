// The command menu's side of the core: who may use it, the window and the phrase for it, and
// running a row for it with its answer kept for the form.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "bot/core/bot.h"

namespace tamberlin {

bool Tamberlin::mayUseMenu(const std::string& from) const {
  // The menu's forms cannot be encrypted.
  return ownedOptions_ && !quitting &&
         ownedOptions_->encryptionMode() != Options::Encryption::kRequired &&
         isAccount(from, ownedOptions_->commandAccount.text());
}

MenuResponse Tamberlin::handleMenuRequest(const MenuRequest& request) {
  if (!mayUseMenu(request.from)) {
    MenuResponse forbidden;
    forbidden.status = MenuResponse::Status::kForbidden;
    return forbidden;
  }
  MenuResponse response = menu_.handle(request);
  sendQueuedReplies();
  return response;
}

bool Tamberlin::menuWindowOpen() const {
  return window_.openAt(monotonicMillis() / 1000);
}

bool Tamberlin::openWindowWithPhrase(const std::string& from, const std::string& phrase) {
  const TextBuffer& expected = ownedOptions_->commandPhrase;
  if (expected.length() == 0 || !expected.isPrefixOf(phrase.c_str())) return false;
  window_.phrase(monotonicMillis() / 1000);
  renewWindow(from);
  return true;
}

void Tamberlin::renewWindow(const std::string& from) {
  window_.accepted(monotonicMillis() / 1000);
  // The answers that come as messages go to the client that uses the menu, the way it came.
  ownerJid_ = from;
  repliesEncrypted_ = false;
}

std::vector<Reply> Tamberlin::runForMenu(const char* name, const std::string& argument) {
  std::vector<Reply> captured;
  capturingThread_ = std::this_thread::get_id();
  captured_ = &captured;
  runRow(name, argument);
  captured_ = nullptr;
  return captured;
}

void Tamberlin::sendAsMessages(std::vector<Reply> replies) {
  for (Reply& reply : replies) outbox_->push(std::move(reply.text), reply.note);
}

}  // namespace tamberlin

#include "bot/bot.h"

#include <gloox/message.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace {

const char* textOrEmpty(const TextBuffer& buffer) {
  return buffer.text() ? buffer.text() : "";
}

// A trailing -d or -f leaves its setting unset; fall back to the default rather than to a
// temporary database whose notes would vanish at exit.
void fillUnsetPaths(Options* options) {
  if (options->databasePath.text() == nullptr) {
    options->databasePath.assignJoined(options->programDir.text(), "tamberlin.db");
  }
  if (options->downloadDir.text() == nullptr) {
    options->downloadDir.assignJoined(options->programDir.text(), "downloads/");
  }
}

}  // namespace

Tamberlin::Tamberlin() = default;

Tamberlin::~Tamberlin() {
  cleanup();
}

bool Tamberlin::initialise(Options* options) {
  cleanup();
  ownedOptions_.reset(options);
  if (!ownedOptions_) {
    cleanup();
    return false;
  }
  lastAuthorised_.reset();
  pendingText_.clear();
  awaitingAnswer_ = false;
  fillUnsetPaths(ownedOptions_.get());
  // Usually exists from an earlier run; a folder that cannot be made shows up as failed downloads.
  mkdir(ownedOptions_->downloadDir.text(), 0755);
  if (!database_.open(ownedOptions_->databasePath.text(), true)) {
    cleanup();
    return false;
  }
  reportMissingIndexes();
  return true;
}

void Tamberlin::run() {
  if (!ownedOptions_) return;
  connectAndListen(ownedOptions_.get());
}

void Tamberlin::cleanup() {
  ownedOptions_.reset();
  database_.close();
  pendingText_.clear();
}

void Tamberlin::reportMissingIndexes() {
  if (database_.isOpen() && !database_.indexesReady()) {
    std::printf("Could not create the search indexes; searches will be slow.\n");
    std::fflush(stdout);
  }
}

void Tamberlin::handleMessage(const gloox::Message& message, gloox::MessageSession* /*session*/) {
  // A bounced message (type error) may carry our own reply back: never a command.
  if (message.subtype() == gloox::Message::Error) return;
  handleChatText(message.from().full().c_str(), message.body().c_str());
  sendQueuedReplies();
}

void Tamberlin::handleChatText(const char* sender, const char* body) {
  // After quit, only the replies already queued are still sent.
  if (!ownedOptions_ || sender == nullptr || quitting) return;
  if (body == nullptr) body = "";
  const int64_t now = monotonicMillis() / 1000;
  if (!isAccount(sender, ownedOptions_->commandAccount.text())) return;

  const TextBuffer& phrase = ownedOptions_->commandPhrase;
  if (phrase.length() > 0 && phrase.isPrefixOf(body)) {
    lastAuthorised_ = now;
    ownerJid_ = sender;
    reply(textOrEmpty(ownedOptions_->listenReply));
    return;
  }
  if (!lastAuthorised_ || now - *lastAuthorised_ > kWindowSeconds) return;
  lastAuthorised_ = now;
  ownerJid_ = sender;

  if (std::strcmp(body, "quit") == 0) {
    quitting = true;
    // Replies to earlier commands still go out first (briefly: see kStopGraceMillis).
    disconnectWhenSent();
    return;
  }
  processCommand(body);
}

void Tamberlin::reply(const char* text) {
  outbox_->push(text ? text : "");
}

int64_t Tamberlin::monotonicMillis() const {
  return clock_ ? clock_() : ChatEngine::monotonicMillis();
}

void Tamberlin::onConnect() {
  ChatEngine::onConnect();
  sendQueuedReplies();
}

void Tamberlin::onTick() {
  sendQueuedReplies();
}

bool Tamberlin::hasUnsentReplies() const {
  return !outbox_->empty();
}

void Tamberlin::sendQueuedReplies() {
  if (!online() || !ownedOptions_ || outbox_->empty() || outputBacklogged()) return;
  // Replies go to the owner only: the resource that last commanded, else the account itself.
  const std::string owner =
      ownerJid_.empty() ? std::string(textOrEmpty(ownedOptions_->commandAccount)) : ownerJid_;
  // Only as much as the connection takes without piling up: the rest waits here, so a long
  // answer costs memory for its texts only, and the chat thread goes back to reading.
  const bool several = outbox_->size() > 1;
  if (several) setOutputCorked(true);
  std::string text;
  while (!outputBacklogged() && outbox_->takeFirst(&text)) {
    if (!sendChat(owner, text)) {
      outbox_->putBack({std::move(text)});
      break;
    }
  }
  if (several) setOutputCorked(false);
}

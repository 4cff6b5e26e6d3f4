#include "bot/core/bot.h"

#include <gloox/client.h>
#include <gloox/message.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/defaults.h"
#include "bot/core/action_table.h"
#include "bot/core/compact_replies.h"
#include "bot/core/reply_parts.h"
#include "chat/delivery_receipts.h"

namespace tamberlin {

namespace {

// The smallest of the features' waits; a negative one means "nothing" and counts only when all are.
template <typename Ask>
auto soonestOf(const std::vector<std::unique_ptr<Feature>>& features, Ask ask) {
  decltype(ask(*features.front())) soonest = -1;
  for (const std::unique_ptr<Feature>& feature : features) {
    const auto wait = ask(*feature);
    if (wait >= 0 && (soonest < 0 || wait < soonest)) soonest = wait;
  }
  return soonest;
}

constexpr char kEncryptedRefused[] =
    "I read only unencrypted messages. Please turn encryption off for this chat and send it again.";
constexpr char kDelayedQuitIgnored[] = "Ignored a quit sent while I was offline.";
constexpr char kEncryptedUnread[] =
    "I could not read that encrypted message, so I did not run it. I read OMEMO as Conversations, "
    "Dino, Gajim and Profanity send it.";
constexpr char kEncryptionRequired[] =
    "I take only OMEMO encrypted messages. Please turn OMEMO encryption on for this chat and send "
    "your message again.";

// A trailing -d or -f leaves its setting unset; fall back to the default rather than to a
// temporary database whose notes would vanish at exit.
void fillUnsetPaths(Options* options) {
  if (options->databasePath.text() == nullptr) {
    options->databasePath.assignJoined(options->programDir.text(), kDefaultDatabaseFile);
  }
  if (options->downloadDir.text() == nullptr) {
    options->downloadDir.assignJoined(options->programDir.text(), kDefaultDownloadFolder);
  }
}

}  // namespace

Tamberlin::Tamberlin(Env* env, ExtractorSettings extractor) : ChatEngine(env) {
  addFeatures(this, extractor);
  // The actions first, in the order the question lists them; then the other commands.
  std::vector<CommandRow> rows = coreCommands();
  for (const std::unique_ptr<Feature>& feature : features_) {
    for (CommandRow& row : feature->commands()) rows.push_back(std::move(row));
  }
  for (size_t i = 0; i < kActionCount; ++i) {
    for (const CommandRow& row : rows) {
      if (std::strcmp(row.name, kActions[i].name) == 0) commands_.push_back(row);
    }
  }
  for (const CommandRow& row : rows) {
    if (findAction(row.name) == nullptr) commands_.push_back(row);
  }
}

Tamberlin::~Tamberlin() {
  cleanup();
  // The features go before the core they point to; each lets its workers run on alone.
  features_.clear();
}

void Tamberlin::addFeature(std::unique_ptr<Feature> feature) {
  features_.push_back(std::move(feature));
}

bool Tamberlin::initialise(Options* options) {
  cleanup();
  ownedOptions_.reset(options);
  if (!ownedOptions_) {
    cleanup();
    return false;
  }
  window_.start(gloox::JID(textOrEmpty(ownedOptions_->commandAccount)).server(),
                gloox::JID(textOrEmpty(ownedOptions_->username)).bare());
  messages_.forget();
  databaseName_.clear();  // the first database adopted may claim the download folder
  fillUnsetPaths(ownedOptions_.get());
  // Usually exists from an earlier run; a folder that cannot be made shows up as failed downloads.
  env()->makeFolder(ownedOptions_->downloadDir.text());
  if (!database_.open(ownedOptions_->databasePath.text(), true)) {
    cleanup();
    return false;
  }
  adoptDatabase(ownedOptions_->databasePath.text(), true, "");
  return true;
}

void Tamberlin::run() {
  if (!ownedOptions_) return;
  if (!openOmemo()) return;
  connectAndListen(ownedOptions_.get());
}

bool Tamberlin::openOmemo() {
  const Options::Encryption mode = ownedOptions_->encryptionMode();
  if (mode == Options::Encryption::kOff || omemo() != nullptr) return true;
  OmemoChannel::Opened opened =
      OmemoChannel::open(ownedOptions_->omemoFolder(), textOrEmpty(ownedOptions_->commandAccount),
                         env()->wallMillis() / 1000);
  if (!opened.channel) {
    env()->consoleLine("OMEMO encryption is unavailable: " + opened.problem);
    // Replies must not go in clear where the owner asked for encryption only.
    return mode != Options::Encryption::kRequired;
  }
  // Until the owner writes, replies (a reminder) go the safer way when it works.
  repliesEncrypted_ = mode == Options::Encryption::kRequired || opened.channel->ownerReachable();
  useOmemo(std::move(opened.channel));
  return true;
}

void Tamberlin::cleanup() {
  // Work in progress on the database (a backup) is abandoned before the database closes.
  for (const std::unique_ptr<Feature>& feature : features_) feature->closing();
  messages_.flushSentNotes();
  ownedOptions_.reset();
  database_.close();
  messages_.forget();
}

void Tamberlin::handleMessage(const gloox::Message& message, gloox::MessageSession* /*session*/) {
  // A bounced message (type error) may carry our own reply back: never a command.
  if (message.subtype() == gloox::Message::Error) return;
  IncomingChat chat;
  if (readChatMessage(message, chat)) {
    handleChatText(message.from().full().c_str(), chat.body.c_str(), chat.facts);
  }
  sendQueuedReplies();
}

Tamberlin::Intake Tamberlin::handleChatText(const char* sender, const char* body,
                                            const MessageFacts& facts) {
  const Intake intake = takeChatText(sender, body, facts);
  // The owner's client shows the message delivered once it was handled: a note is committed by
  // now. A repeat is answered again, as the first receipt may have been lost with the link that
  // made the client (or the server) send the message again.
  if (intake != Intake::kIgnored && facts.receiptRequested) {
    sendDeliveryReceipt(client(), sender, facts.id);
  }
  if (intake == Intake::kHandled && quitting) {
    // Replies to earlier commands, and the receipt, still go out first (briefly: see
    // kStopGraceMillis).
    disconnectWhenSent();
  }
  return intake;
}

Tamberlin::Intake Tamberlin::takeChatText(const char* sender, const char* sentBody,
                                          const MessageFacts& facts) {
  // After quit, only the replies already queued are still sent.
  if (!ownedOptions_ || sender == nullptr || quitting) return Intake::kIgnored;
  if (!isAccount(sender, ownedOptions_->commandAccount.text())) return Intake::kIgnored;
  // Some clients end every message with a line break (go-sendxmpp): it is no part of the text.
  std::string text = sentBody != nullptr ? sentBody : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const char* body = text.c_str();
  // Checked before the window: a message taken while it was open may come again after it closed.
  // One that carries nothing to act on (a chat state) needs no place in the memory; a reaction
  // has no body but acts.
  const bool acts = *body != '\0' || facts.isReaction;
  const std::string key =
      acts ? HandledMessages::keyOf(sender, facts.id, facts.originId) : std::string();
  if (handledMessages_.contains(key, monotonicMillis())) return Intake::kRepeated;
  const int64_t now = monotonicMillis() / 1000;
  const int64_t sent = window_.sentSecond(facts, monotonicMillis(), env()->wallMillis());

  // The body of an encrypted message not read is the client's fallback text, never the owner's
  // words. One without a body (a key exchange, a session heartbeat) was not typed: nothing to
  // answer. Not taken (no receipt, not remembered): its words never reached the bot.
  const Options::Encryption encryption = ownedOptions_->encryptionMode();
  const bool readEncrypted = facts.omemoDevice != 0;
  if (facts.encrypted && !readEncrypted) {
    if (*body == '\0' || !window_.openAt(sent)) return Intake::kIgnored;
    ownerJid_ = sender;  // the answer goes to the client that encrypts
    reply(encryption == Options::Encryption::kOff ? kEncryptedRefused : kEncryptedUnread);
    return Intake::kIgnored;
  }
  if (encryption == Options::Encryption::kRequired && !readEncrypted) {
    // Told once a login, in clear: the client that sent it may not read anything else.
    if (*body != '\0' && !toldEncryptionRequired_) outbox_->pushInClear(kEncryptionRequired);
    toldEncryptionRequired_ = true;
    return Intake::kIgnored;
  }

  const TextBuffer& phrase = ownedOptions_->commandPhrase;
  if (phrase.length() > 0 && phrase.isPrefixOf(body)) {
    window_.phrase(sent);
    ownerJid_ = sender;
    repliesEncrypted_ = readEncrypted;
    // A phrase held while the bot was offline may have opened a window that has closed since:
    // "Listening..." would then promise what the next command does not get.
    if (window_.openAt(now)) reply(textOrEmpty(ownedOptions_->listenReply));
    handledMessages_.remember(key, monotonicMillis());
    return Intake::kHandled;
  }
  if (!window_.openAt(sent)) return Intake::kIgnored;
  handledMessages_.remember(key, monotonicMillis());
  window_.accepted(sent);
  ownerJid_ = sender;
  repliesEncrypted_ = readEncrypted;

  if (std::strcmp(body, "quit") == 0) {
    // A quit from before the bot came back would stop it right after its reconnect; one the
    // server kept for the session through an outage was sent to a bot that never left.
    if (window_.heldFromBefore(facts, monotonicMillis(), env()->wallMillis())) {
      if (!toldIgnoredQuit_) reply(kDelayedQuitIgnored);
      toldIgnoredQuit_ = true;
      return Intake::kHandled;
    }
    quitting = true;
    return Intake::kHandled;
  }
  messages_.carryOut(sender, body, facts);
  return Intake::kHandled;
}

void Tamberlin::reply(const std::string& text) {
  replyNaming(0, text);
}

void Tamberlin::replyNaming(int32_t note, const std::string& text) {
  // A menu command's own answer goes into its form; a worker's text is a message as ever.
  std::vector<Reply>* captured = captured_.load();
  if (captured != nullptr && std::this_thread::get_id() == capturingThread_.load()) {
    captured->push_back({text, note, ""});
    return;
  }
  outbox_->push(text, note);
}

void Tamberlin::replyLink(int32_t note, const std::string& link) {
  std::vector<Reply>* captured = captured_.load();
  if (captured != nullptr && std::this_thread::get_id() == capturingThread_.load()) {
    captured->push_back({link, note, "", link});
    return;
  }
  outbox_->pushLink(link, note);
}

void Tamberlin::onConnect() {
  ChatEngine::onConnect();
  window_.loggedIn(monotonicMillis(), sessionResumed());
  toldIgnoredQuit_ = false;
  toldEncryptionRequired_ = false;
  // What came due while the bot was away goes out first, marked late.
  for (const std::unique_ptr<Feature>& feature : features_) feature->loggedIn();
  sendQueuedReplies();
}

void Tamberlin::prepareClient(gloox::Client* client) {
  offerDeliveryReceipts(client);
  advertiseMessageFeatures(client);
}

void Tamberlin::onTick() {
  messages_.tick(monotonicMillis());
  for (const std::unique_ptr<Feature>& feature : features_) feature->tick();
  sendQueuedReplies();
}

bool Tamberlin::hasUnsentReplies() const {
  return !outbox_->empty();
}

int64_t Tamberlin::millisUntilDue() const {
  return soonestOf(features_, [](const Feature& feature) { return feature.millisUntilDue(); });
}

int Tamberlin::millisUntilWork() const {
  return soonestOf(features_, [](const Feature& feature) { return feature.millisUntilWork(); });
}

UploadSlots* Tamberlin::uploadSlots() {
  return uploadSlotsOverride_ != nullptr ? uploadSlotsOverride_ : uploadService();
}

void Tamberlin::sendQueuedReplies() {
  if (!online() || !ownedOptions_ || outputBacklogged()) return;
  // Replies go to the owner only: the resource that last commanded, else the account itself.
  const std::string owner =
      ownerJid_.empty() ? std::string(textOrEmpty(ownedOptions_->commandAccount)) : ownerJid_;
  // Only as much as the connection takes without piling up: the rest waits in the queue, so a
  // long answer costs memory for its texts only, and the chat thread goes back to reading.
  deliverReplies([&](std::deque<Reply>& replies) {
    const bool several = replies.size() > 1;
    if (several) setOutputCorked(true);
    while (!replies.empty() && !outputBacklogged() &&
           sendChat(owner, replies.front().text, replies.front().id, replies.front().link,
                    repliesEncrypted_ && !replies.front().inClear)) {
      replies.pop_front();
    }
    sendSealed();
    if (several) setOutputCorked(false);
  });
}

void Tamberlin::deliverReplies(const std::function<void(std::deque<Reply>&)>& send) {
  // The features hold back what rides on the texts before the texts are taken: a worker queues
  // its text before it finishes, so each outcome held is among the texts taken next, or went out
  // earlier.
  for (const std::unique_ptr<Feature>& feature : features_) feature->repliesTaken();
  std::deque<Reply> replies = outbox_->takeReplies();
  if (messages_.compactAnswers()) replies = compactReplies(std::move(replies));
  replies = splitReplies(std::move(replies));
  // A text that names a note gets an id of ours, recorded once it went out, so that the owner's
  // reaction or reply to it finds the note.
  struct Named {
    size_t position;
    std::string id;
    int32_t note;
  };
  std::vector<Named> named;
  for (size_t i = 0; i < replies.size(); ++i) {
    Reply& reply = replies[i];
    if (reply.note <= 0) continue;
    if (reply.id.empty()) reply.id = messages_.newMessageId();
    named.push_back({i, reply.id, reply.note});
  }
  const size_t taken = replies.size();
  if (!replies.empty()) send(replies);
  std::vector<std::pair<std::string, int32_t>> sent;
  for (const Named& each : named) {
    if (each.position < taken - replies.size()) sent.emplace_back(each.id, each.note);
  }
  messages_.rememberSentNotes(sent);
  const bool allSent = replies.empty();
  if (!allSent) outbox_->putBack(std::move(replies));
  // Every text went out: each is settled once the server has the last of them.
  const uint64_t ticket = allSent ? lastChatTicket() : 0;
  for (const std::unique_ptr<Feature>& feature : features_) feature->repliesSent(allSent, ticket);
}

bool Tamberlin::storingNote(NoteDraft* note) {
  messages_.storingNote(*note);
  for (const std::unique_ptr<Feature>& feature : features_) {
    if (!feature->storingNote(note)) return false;
  }
  return true;
}

void Tamberlin::noteStored(const NoteDraft& note) {
  messages_.noteStored();
  for (const std::unique_ptr<Feature>& feature : features_) feature->noteStored(note);
}

void Tamberlin::noteDropped(const NoteDraft& note) {
  messages_.noteDropped();
  for (const std::unique_ptr<Feature>& feature : features_) feature->noteDropped(note);
}

void Tamberlin::noteDeleted(int32_t id) {
  for (const std::unique_ptr<Feature>& feature : features_) feature->noteDeleted(id);
}

void Tamberlin::downloadSucceeded(Database* where, const std::string& database, int32_t id) {
  for (const std::unique_ptr<Feature>& feature : features_) {
    feature->downloadSucceeded(where, database, id);
  }
}

}  // namespace tamberlin

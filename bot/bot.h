// Tamberlin: the bot. Access control, the command language, the note operations, search and
// show, link capture and downloads, on top of the ChatEngine connection.
//
// Contract
// - Ownership: owns its Options from initialise() (in every case) until cleanup(), its Database
//   by value, and the pending text. The reply queue is shared with download workers, so a worker
//   that outlives the bot never touches it.
// - Threads: everything runs on the chat thread except reply(), which any thread may call; it
//   only queues the text. The chat thread sends queued texts to the owner (never to a stranger),
//   in order, only as fast as the connection takes them, and keeps them while disconnected
//   until the next login. After quit, no further message is handled; the replies already
//   queued get ChatEngine::kStopGraceMillis to leave before the bot logs out.
// - Errors are values: operations report failure in the chat (exact texts) and by their result.
// - handleChatText() is handleMessage() without gloox, so the whole behaviour can be driven by
//   tests without a server; setMonotonicClock() replaces the window's clock.
#ifndef TAMBERLIN_BOT_BOT_H_
#define TAMBERLIN_BOT_BOT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "chat/chat_engine.h"
#include "chat/reply_queue.h"
#include "db/database.h"

class Tamberlin : public ChatEngine {
 public:
  static constexpr int64_t kWindowSeconds = 900;

  Tamberlin();
  ~Tamberlin() override;

  // Takes ownership of `options` in every case. Creates the download folder (result ignored) and
  // opens or creates the database. False (options already released) when that fails.
  bool initialise(Options* options);
  // Connects and listens until the engine stops. Requires a successful initialise().
  void run();
  // Releases the options, the database and the pending text. Safe in any state.
  void cleanup();

  // gloox: one incoming message of the adopted session.
  void handleMessage(const gloox::Message& message, gloox::MessageSession* session) override;
  // The same decision without gloox: `sender` is the full JID text, `body` the message text.
  void handleChatText(const char* sender, const char* body);

  // Queues `text` for the owner. Any thread.
  void reply(const char* text);
  void reply(const std::string& text) { reply(text.c_str()); }
  const std::shared_ptr<ReplyQueue>& outbox() const { return outbox_; }

  // Command interpreter. False for "Action is too large." and an allocation failure.
  bool processCommand(const char* text);
  void askForAction();

  // Note storage. Each replies its own outcome.
  int executeAndReport(const char* sql, const char* successText, const char* failureText,
                       bool appendId);
  int storeMessage(const char* text);
  void setAction(int32_t id, const char* action);
  int deleteMessage(int32_t id);
  void addUrl(const char* link, int32_t messageId);

  // Reading.
  void search(const char* text, bool urlsOnly);
  void show(const char* text);

  // Links: records every link of `text` under `messageId`; for the download action also fetches
  // them on worker threads.
  void captureLinks(const char* text, int32_t messageId, int32_t actionId);
  // The two halves of captureLinks, for a caller that records links inside its own transaction
  // and starts the downloads only once the note is committed. `links` comes from findLinks().
  void recordLinks(const std::vector<std::string>& links, int32_t messageId);
  void downloadLinks(const std::vector<std::string>& links, int32_t messageId);

  // Tests replace the monotonic clock (milliseconds).
  void setMonotonicClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }

  Database& database() { return database_; }
  const Options* options() const { return ownedOptions_.get(); }
  const std::string& pendingText() const { return pendingText_; }
  bool awaitingAnswer() const { return awaitingAnswer_; }

 protected:
  int64_t monotonicMillis() const override;
  void onTick() override;
  void onConnect() override;
  bool hasUnsentReplies() const override;

 private:
  void sendQueuedReplies();
  void reportMissingIndexes();
  // Stores `text` as a new note tagged `action` (null keeps "store") with `links` recorded under
  // it, all in one transaction; replies "Stored. (messageId: N)" only after the commit. The new
  // note id, or -1 (nothing stored; failures replied).
  int32_t storeNote(const char* text, const char* action, const std::vector<std::string>& links);
  // setAction that tells whether the update ran.
  bool tagNote(int32_t id, const char* action);
  // Switches to the database at `path` only once it opened; otherwise replies why.
  void changeDatabase(const char* path);

  std::optional<int64_t> lastAuthorised_;
  std::string pendingText_;  // empty: nothing pending
  int32_t currentMessageId_ = -1;
  bool awaitingAnswer_ = false;
  std::unique_ptr<Options> ownedOptions_;
  Database database_;
  std::shared_ptr<ReplyQueue> outbox_ = std::make_shared<ReplyQueue>();
  std::string ownerJid_;  // full JID of the owner's last accepted message
  std::function<int64_t()> clock_;
};

#endif  // TAMBERLIN_BOT_BOT_H_

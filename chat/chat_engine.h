// ChatEngine: the XMPP connection of the bot, and the base class of Tamberlin.
//
// Contract
// - Owns its gloox::Client (one per connection attempt); the client owns its message sessions.
//   `session` is null whenever the client is gone. The Options are not owned (the bot owns them).
// - Threads: every member runs on the thread that calls connectAndListen() (the chat thread);
//   gloox calls the callbacks from inside connect()/recv() on that thread. No other thread may
//   touch the client or a session: other threads hand their texts to the derived class's queue.
// - connectAndListen() blocks until the engine stops: after an authentication failure, after the
//   quit command (quitting), or when an attempt ends without a reported disconnect. A lost
//   connection is retried after 65 s, 300 s, 900 s or 1800 s depending on the failures in a row,
//   except the first attempt to resume a resumable session after a loss, and a fresh login after
//   the server refused to resume: those go at once. An attempt that hears nothing from the server
//   within kSilentServerMillis (no network, a dead link) ends then; while the server has not been
//   heard, the wait on the ladder is spent trying every kProbeIntervalSeconds, quietly, and the
//   first try that hears the server goes on as the login. So the bot is back a few seconds after
//   the network, whatever the outage's length, with no more than one connection every
//   kProbeIntervalSeconds; a login that reaches the server and fails waits its whole turn, and
//   each wait that passes without the server still climbs the ladder with its console lines.
// - Stream management (see StreamClient): when the server offers it, every chat message is kept
//   until the server acknowledges it (chatDelivered()); after a resumption those past the
//   server's count, after a fresh login all of them but those the server's refusal to resume
//   counted (`<failed h='N'/>`), are sent again once, in order, before anything the derived
//   class sends from onConnect(). Without it a message counts as delivered once handed to the
//   connection. A message pending each time the server ended the stream with an error (one too
//   large for it) is given up the kRefusalsBeforeGivingUp-th time, with a console line, so it
//   is never sent again for ever. Before a large message (kAckBeforeMessageBytes) the engine
//   asks for an acknowledgement, and it counts the answers that arrive along with the server's
//   closing of the stream, so what went before a message the server refuses is not sent again.
// - The bot never logs in without TLS: a server that does not offer it is a failed connection
//   (ConnTlsNotAvailable) and goes down the reconnect ladder; the password is never sent.
// - Sending never blocks the chat thread: the connection (BufferedConnection) writes what the
//   socket accepts and keeps the rest; the receive loop goes on reading while it writes.
//   Producers of chat messages hold back while outputBacklogged().
// - The receive loop wakes about once a second (onTick), at the derived class's next due time
//   (millisUntilDue) when that comes sooner, and after each received chunk or written batch, so
//   queued replies go out and a silent connection is noticed: the server is pinged after a minute
//   of silence, and a ping unanswered for kPingTimeoutSeconds ends the connection like any other
//   loss. That time counts from when the server last took in our output, not from when the ping was
//   queued (see Keepalive): a server still reading a long answer of ours cannot have read the ping
//   yet. With stream management the engine asks for an acknowledgement after each batch of chat
//   messages (and instead of the ping): an unanswered request ends the connection the same way,
//   as a loss, so the session stays resumable. An attempt not logged in within
//   kLoginTimeoutSeconds fails the same way.
// - While the derived class has work done in steps (millisUntilWork()), the loop waits no longer
//   than that for input before it calls onTick() again (0: it only looks), so the work goes on
//   while messages are still read between its steps.
// - disconnectWhenSent() lets what is queued leave first, for at most kStopGraceMillis; when all
//   of it went, it ends the stream and lets the server close first (kStreamEndGraceMillis).
// - With an OMEMO channel (useOmemo()), every incoming message passes through it first
//   (readChatMessage()): the derived class sees the decrypted text and which device of the owner
//   sent it, and nothing of what was only for the channel. A reply sent with `encrypt` is sealed
//   for the owner's trusted devices once and goes to the owner's account (so that each of those
//   devices gets it), and that ciphertext is what any later sending again
//   repeats; a reply that cannot be sealed is never sent in clear: the owner gets kUnsealedNotice
//   in its place. The channel's notices go to the owner in clear as soon as the bot is online.
// - After each login the engine looks for the server's HTTP file upload service
//   (uploadService()); requests still open when the connection ends are answered without a slot.
// - Clocks, the wait between attempts and the console's status lines go through the Env given
//   at construction (base/env.h); runAttempt() is virtual, so tests can replay disconnects.
#ifndef TAMBERLIN_CHAT_CHAT_ENGINE_H_
#define TAMBERLIN_CHAT_CHAT_ENGINE_H_

#include <gloox/connectionlistener.h>
#include <gloox/eventhandler.h>
#include <gloox/messagehandler.h>
#include <gloox/messagesessionhandler.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/env.h"
#include "chat/http_upload_service.h"
#include "chat/keepalive.h"
#include "chat/menu_form.h"
#include "chat/omemo_channel.h"
#include "chat/owner_presence.h"

namespace gloox {
class Client;
class MessageSession;
}  // namespace gloox

namespace tamberlin {

class AdhocMenu;
class BufferedConnection;
class Options;
class StreamClient;

class ChatEngine : public gloox::MessageSessionHandler,
                   public gloox::ConnectionListener,
                   public gloox::MessageHandler,
                   public gloox::EventHandler {
 public:
  static constexpr int kInitialReconnectDelay = 65;
  static constexpr int kPingIntervalSeconds = 60;
  static constexpr int kPingTimeoutSeconds = 30;
  // An attempt that is not logged in by then (a server or link that takes the connection but
  // never answers) fails like a lost connection, so the bot never waits on it for ever.
  static constexpr int kLoginTimeoutSeconds = 30;
  // How long replies queued before the quit command may take to leave.
  static constexpr int kStopGraceMillis = 500;
  // After the stream's end is sent, how long the server may take to close its side.
  static constexpr int kStreamEndGraceMillis = 1000;
  // How long after the last chat message of a batch the engine asks for an acknowledgement.
  static constexpr int kAckRequestDelayMillis = 100;
  // An attempt that has heard nothing from the server this long after it started ends: the
  // network or the link is down (a live server answers the stream's start at once).
  static constexpr int kSilentServerMillis = 4000;
  // While the server cannot be reached, a new connection is tried this often.
  static constexpr int kProbeIntervalSeconds = 5;
  // A message the server closed the stream over this many times is given up.
  static constexpr int kRefusalsBeforeGivingUp = 3;
  // A chat message of this many bytes or more goes right after a request for acknowledgement
  // when earlier ones are still unacknowledged: a server may close the stream over a message
  // this large, and one that then forgets the session (ejabberd) gives no count with its
  // refusal to resume, so what it had taken before would otherwise go a second time.
  static constexpr size_t kAckBeforeMessageBytes = 4000;
  // What goes in place of a reply that could be sealed for none of the owner's devices.
  static constexpr char kUnsealedNotice[] =
      "I could not encrypt a reply for any device of yours, so I did not send it. "
      "Trust one of your devices: send trust: and the fingerprint your client shows for it.";
  // At most this many sealed replies wait for one save of the keys before they are sent.
  static constexpr size_t kSealedBatch = 16;
  // The body an encrypted message carries for clients that cannot read it.
  static constexpr char kEncryptedFallbackBody[] =
      "I sent you an OMEMO encrypted message but your client doesn't seem to support that.";

  // `env` is not owned and must outlive the engine.
  explicit ChatEngine(Env* env = Env::posix());
  ~ChatEngine() override;
  ChatEngine(const ChatEngine&) = delete;
  ChatEngine& operator=(const ChatEngine&) = delete;

  void connectAndListen(Options* options);

  // gloox callbacks.
  void handleMessageSession(gloox::MessageSession* session) override;
  void onConnect() override;
  void onDisconnect(gloox::ConnectionError e) override;
  bool onTLSConnect(const gloox::CertInfo& info) override;
  void handleEvent(const gloox::Event& event) override;

  int reconnectCount() const { return reconnectCount_; }
  int reconnectDelay() const { return reconnectDelay_; }
  bool online() const { return online_; }

  // The delay before the next reconnect, given the reconnects so far and the current delay.
  static int nextReconnectDelay(int reconnectCount, int currentDelay);

  // Splits the server setting; the same as parseServerAddress (base/server_address.h).
  static bool parseServer(const std::string& text, std::string* host, int* port);

  // True when `jid` (a full JID text) belongs to `account`: their bare JIDs are equal once
  // normalised (case, Unicode forms), and when `account` names a resource, `jid` has that one.
  // An `account` that is no account (no name, no server) matches nothing.
  static bool isAccount(const std::string& jid, const char* account);

 protected:
  // One connection attempt: build the client, connect, receive until the connection ends,
  // destroy the client. Virtual so that tests can replay disconnects without a server.
  virtual void runAttempt();
  // The current attempt has heard from the server (runAttempt() notes it itself; for replays).
  void noteServerHeard() { serverHeard_ = true; }
  // The platform: clocks, sleeping, threads, programs, folders, the console.
  Env* env() const { return env_; }
  // The monotonic clock of the Env, in milliseconds.
  int64_t monotonicMillis() const { return env_->monotonicMillis(); }
  // The current login resumed the session (stream management) rather than starting a new one:
  // what the server kept for it meanwhile comes again, stamped by the server.
  bool sessionResumed() const { return sessionResumed_; }
  // Called about once a second while connected, right after each received chunk, and sooner
  // when millisUntilWork() asks for it.
  virtual void onTick() {}
  // Called with each new client before it connects, after the engine's own settings.
  virtual void prepareClient(gloox::Client* /*client*/) {}
  // The command menu the owner's client lists (chat/adhoc_menu.h); null: none. Asked once for
  // each new client.
  virtual MenuHandler* menuHandler() { return nullptr; }
  // Milliseconds until the derived class next has something due (0: due now); negative when
  // nothing is. While online, the receive loop waits no longer than that, so onTick() comes at
  // the due time rather than at the next one-second tick.
  virtual int64_t millisUntilDue() const { return -1; }

  // Sends a chat message to `to`: on the current session when it is with that account,
  // otherwise as a plain chat message. Only while online. False when it could not be sent.
  // With stream management the engine keeps the text until the server acknowledges it, and
  // sends it again, once, after a resumption or on the next session.
  bool sendChat(const std::string& to, const std::string& text);
  // The same, with the stanza id `id` (the connection's next one when empty), so that a later
  // correction, reaction or reply from the owner's client can name this message. A message sent
  // again after a lost session keeps its id. A non-empty `oobUrl` rides along as out-of-band data
  // (<x xmlns='jabber:x:oob'><url>), so that a client shows the file behind it.
  // With `encrypt` (and an OMEMO channel) the text goes sealed for the owner's devices, without
  // out-of-band data (a link stays in the encrypted text).
  bool sendChat(const std::string& to, const std::string& text, const std::string& id,
                const std::string& oobUrl = std::string(), bool encrypt = false);
  // Hands over the sealed messages sendChat() collected, after saving the keys they used. The
  // derived class calls it after each batch of replies (sendChat() does so every kSealedBatch
  // and before a plain message, and the receive loop after each tick).
  void sendSealed();
  // The OMEMO channel, from now on (before connectAndListen()); null: none.
  void useOmemo(std::unique_ptr<OmemoChannel> channel);
  OmemoChannel* omemo() const { return omemo_.get(); }
  // `message` as the derived class takes it (see the contract); false: nothing to take.
  bool readChatMessage(const gloox::Message& message, IncomingChat& chat);
  // The number of the last chat message sendChat() handed over (0: none yet); they count up.
  uint64_t lastChatTicket() const { return nextTicket_ - 1; }
  // True once chat message `ticket` and all before it have reached the server: acknowledged
  // through stream management, or, on a stream without it, as soon as they were handed over.
  bool chatDelivered(uint64_t ticket) const;

  // While corked, what is sent collects in the kernel and leaves in as few TCP segments as
  // possible when uncorked: a reply of several messages then reaches the server in one piece, so
  // a server that forwards without TCP_NODELAY does not hold the second message back for an ACK.
  void setOutputCorked(bool corked);

  // Ends the current connection, if any, from the chat thread.
  void disconnectClient();
  // Ends the current connection once the derived class has no unsent replies and everything
  // written has been acknowledged by the server, or after kStopGraceMillis, whichever is first.
  void disconnectWhenSent();
  // The derived class's replies that are still to be handed to the connection.
  virtual bool hasUnsentReplies() const { return false; }
  // How soon onTick() has work to do in steps: -1 not before the tick, 0 at once (the receive
  // loop then only looks for input and comes straight back), N within N milliseconds.
  virtual int millisUntilWork() const { return -1; }
  // True while the connection holds enough unsent bytes that no more should be produced.
  bool outputBacklogged() const;

  gloox::Client* client() const;
  // The server's HTTP file upload service of this login (chat thread only).
  UploadSlots* uploadService() { return &uploadService_; }
  gloox::MessageSession* session() const { return session_; }

  bool quitting = false;
  bool reconnectRequested = false;

 private:
  struct UnacknowledgedChat {
    uint64_t ticket;
    uint64_t count;  // the server's count of our stanzas once this one arrives
    int refusals;    // connections the server closed with an error while this one was pending
    std::string to;
    std::string text;
    std::string id;
    std::string oobUrl;
    std::shared_ptr<const OmemoEncrypted> sealed;  // null: the text goes in clear
  };

  void buildClient();
  // Lets go of the client and everything made with it (the menu first).
  void dropClient();
  int socketOfClient() const;
  void checkLiveness();
  void continueStop();
  // Forgets the chat messages the server has acknowledged.
  void noteAcknowledgements();
  // Forgets the chat messages that the server's count `acknowledged` covers.
  void settle(uint32_t acknowledged);
  // The server closed the stream with an error while chat messages were pending: the oldest
  // one takes the blame, and is given up at the kRefusalsBeforeGivingUp-th time.
  void noteRefusal();
  // Sleeps (in whole seconds) until the monotonic clock reads `millis`.
  void sleepUntil(int64_t millis);
  // Asks the server for an acknowledgement when chat messages went out since the last request.
  void requestAcknowledgement();
  // After a login or a resumption: sends again, in order, what the server did not acknowledge.
  void resendUnacknowledged();
  void transmit(UnacknowledgedChat chat);
  // Sends the OMEMO channel's notices to the owner in clear.
  void sendOmemoNotices();
  // Ends the connection as a loss: a resumable session stays resumable.
  void dropConnection();
  // How long one receive may wait: the tick, or less when a stop deadline or the derived class's
  // next due time comes sooner; nothing while work is in progress.
  int receiveWaitMicroseconds() const;

  Env* const env_;
  // Attached to each client after its login, detached before the client goes.
  HttpUploadService uploadService_;
  // Kept across a lost connection while its session can be resumed.
  // Answers presence subscriptions for client_: made with it, declared first so that it goes
  // after it.
  std::unique_ptr<OwnerPresence> ownerPresence_;
  std::unique_ptr<StreamClient> client_;
  // Made with client_ and gone before it.
  std::unique_ptr<AdhocMenu> menu_;
  std::unique_ptr<OmemoChannel> omemo_;
  BufferedConnection* connection_ = nullptr;  // owned by client_
  gloox::MessageSession* session_ = nullptr;
  Options* options_ = nullptr;
  int reconnectCount_ = 0;
  int reconnectDelay_ = kInitialReconnectDelay;
  bool online_ = false;
  bool sessionResumed_ = false;
  Keepalive keepalive_{kPingIntervalSeconds * 1000, kPingTimeoutSeconds * 1000};
  int64_t stopDeadlineMillis_ = -1;  // -1: no stop pending
  int64_t attemptStartMillis_ = 0;
  // -1: the stream's end has not been sent; else when it was (the server then closes).
  int64_t streamEndMillis_ = -1;
  std::deque<UnacknowledgedChat> unacknowledged_;
  std::vector<UnacknowledgedChat> sealedBatch_;  // sealed, saved and sent by sendSealed()
  uint64_t nextTicket_ = 1;
  bool sentSinceRequest_ = false;
  int64_t lastChatMillis_ = 0;
  uint64_t answersSeen_ = 0;  // the client's answers() when last looked at
  // The next attempt goes at once: the first resumption after a loss, or a fresh session after
  // the server refused one.
  bool retryAtOnce_ = false;
  bool resumeTried_ = false;
  // The current attempt has received something from the server.
  bool serverHeard_ = false;
  // The current attempt is a try within a ladder's wait, after one that never heard the server.
  bool probing_ = false;
  // The current attempt ended with the server's stream error.
  bool streamErrorLoss_ = false;
  bool transmittedThisAttempt_ = false;
  // The next resending asks for an acknowledgement after each message (see noteRefusal()).
  bool resendOneByOne_ = false;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_CHAT_CHAT_ENGINE_H_

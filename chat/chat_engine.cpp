#include "chat/chat_engine.h"

#include <gloox/client.h>
#include <gloox/disco.h>
#include <gloox/event.h>
#include <gloox/message.h>
#include <gloox/messagesession.h>
#include <gloox/oob.h>
#include <gloox/rostermanager.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/options.h"
#include "base/server_address.h"
#include "base/version.h"
#include "chat/adhoc_menu.h"
#include "chat/buffered_connection.h"
#include "chat/message_facts.h"
#include "chat/omemo_stanzas.h"
#include "chat/stream_client.h"

namespace tamberlin {

namespace {

// recv() waits at most this long, so queued replies and the liveness check get their turn.
constexpr int kTickMicroseconds = 1000 * 1000;
constexpr int kDefaultPort = 5222;

}  // namespace

ChatEngine::ChatEngine(Env* env) : env_(env) {}

ChatEngine::~ChatEngine() {
  // The derived bot is gone already: nobody is left to answer.
  uploadService_.abandon();
  dropClient();
}

void ChatEngine::dropClient() {
  if (omemo_) omemo_->detach();
  sealedBatch_.clear();  // (always empty here: each caller hands its batch over at once)
  sentSinceRequest_ = false;
  session_ = nullptr;
  connection_ = nullptr;
  menu_.reset();
  client_.reset();
}

int ChatEngine::nextReconnectDelay(int reconnectCount, int currentDelay) {
  int delay = currentDelay;
  if (reconnectCount > 2) delay = 300;
  if (reconnectCount > 5) delay = 900;
  if (reconnectCount > 10) delay = 1800;
  return delay;
}

bool ChatEngine::parseServer(const std::string& text, std::string* host, int* port) {
  return parseServerAddress(text, host, port);
}

bool ChatEngine::isAccount(const std::string& jid, const char* account) {
  gloox::JID owner;
  if (account == nullptr || !owner.setJID(account) || owner.username().empty()) return false;
  // The sender's bare part is normalised on its own: a resource may be empty ("name@host/")
  // or hold any byte, "@" and "/" included, which a whole-JID parse would refuse or misread.
  const size_t slash = jid.find('/');
  gloox::JID sender;
  if (!sender.setJID(jid.substr(0, slash)) || sender.bare() != owner.bare()) return false;
  // An account given with a resource takes that resource only.
  return owner.resource().empty() ||
         (slash != std::string::npos &&
          jid.compare(slash + 1, std::string::npos, owner.resource()) == 0);
}

gloox::Client* ChatEngine::client() const {
  return client_.get();
}

void ChatEngine::connectAndListen(Options* options) {
  dropClient();
  options_ = options;
  // While waiting on the ladder after an attempt that never heard the server: when the wait is
  // over. Until then the wait is spent trying the server every kProbeIntervalSeconds.
  int64_t waitEndMillis = -1;
  while (true) {
    reconnectRequested = false;
    retryAtOnce_ = false;
    serverHeard_ = false;
    streamErrorLoss_ = false;
    const int64_t start = monotonicMillis();
    probing_ = waitEndMillis >= 0 && start < waitEndMillis;
    runAttempt();
    if (probing_ && reconnectRequested && !serverHeard_) {
      // Still nobody there: the next try, or the ladder's own attempt when its wait is over.
      sleepUntil(std::min(start + int64_t{kProbeIntervalSeconds} * 1000, waitEndMillis));
      continue;
    }
    probing_ = false;
    waitEndMillis = -1;
    if (reconnectRequested && retryAtOnce_) {
      env_->consoleLine(client_ ? "Resuming the session..." : "Starting a new session...");
      continue;
    }
    reconnectDelay_ = nextReconnectDelay(reconnectCount_, reconnectDelay_);
    if (!reconnectRequested) return;
    ++reconnectCount_;
    env_->consoleLine("Reconnecting in " + std::to_string(reconnectDelay_) + " seconds...");
    if (serverHeard_) {
      // A login that reached the server and failed waits its whole turn.
      env_->sleepSeconds(reconnectDelay_);
      continue;
    }
    // The server was never heard (no network, a dead link): tries that hear nothing log in to
    // nothing, so they go every kProbeIntervalSeconds and the bot is back soon after the
    // network; the ladder still climbs with each wait that passes without the server.
    waitEndMillis = monotonicMillis() + int64_t{reconnectDelay_} * 1000;
    sleepUntil(std::min(start + int64_t{kProbeIntervalSeconds} * 1000, waitEndMillis));
  }
}

void ChatEngine::sleepUntil(int64_t millis) {
  const int64_t left = millis - monotonicMillis();
  if (left > 0) env_->sleepSeconds(static_cast<int>((left + 999) / 1000));
}

void ChatEngine::buildClient() {
  gloox::JID jid(textOrEmpty(options_->username));
  client_ = std::make_unique<StreamClient>(jid, textOrEmpty(options_->password));
  // An empty server setting leaves the account's own domain to gloox (SRV lookup included).
  const std::string server = textOrEmpty(options_->server);
  if (!server.empty()) {
    std::string host;
    int port = -1;
    parseServerAddress(server, &host, &port);
    client_->setServer(host);
    if (port > 0) client_->setPort(port);
  }
  const std::string host = client_->server();
  int port = client_->port();
  if (port <= 0 && BufferedConnection::isIpv6Literal(host)) port = kDefaultPort;
  connection_ = new BufferedConnection(client_.get(), client_->logInstance(), host, port);
  client_->setConnectionImpl(connection_);
  // A server (or anyone on the path) that offers no STARTTLS must not get the password.
  client_->setTls(gloox::TLSRequired);
  client_->registerConnectionListener(this);
  // Chat messages make sessions; a headline (a PEP notification, such as a changed list of OMEMO
  // devices) is no conversation and comes to handleMessage() without one, so it never takes the
  // place of the owner's session.
  client_->registerMessageSessionHandler(
      this, gloox::Message::Chat | gloox::Message::Normal | gloox::Message::Error);
  client_->registerMessageHandler(this);
  // Only the owner may see the bot online (and find what it offers).
  ownerPresence_ = std::make_unique<OwnerPresence>(textOrEmpty(options_->commandAccount));
  if (gloox::RosterManager* roster = client_->rosterManager()) {
    roster->registerRosterListener(ownerPresence_.get(), true);
  }
  registerMessageFactExtensions(client_.get());
  client_->disco()->setVersion("Tamberlin", kProgramVersion, "Linux");
  client_->disco()->setIdentity("client", "bot", gloox::EmptyString);
  client_->disco()->addFeature(gloox::XMLNS_CHAT_STATES);
  if (MenuHandler* handler = menuHandler()) {
    menu_ = std::make_unique<AdhocMenu>(client_.get(), handler);
  }
  if (omemo_) omemo_->attach(client_.get());
  prepareClient(client_.get());
}

void ChatEngine::runAttempt() {
  const bool resuming = client_ && client_->resumable() && !quitting;
  if (resuming) {
    client_->prepareResume();
    resumeTried_ = true;
  } else {
    dropClient();
    buildClient();
  }
  stopDeadlineMillis_ = -1;
  streamEndMillis_ = -1;
  attemptStartMillis_ = monotonicMillis();
  bool refused = false;
  transmittedThisAttempt_ = false;
  if (client_->connect(false)) {
    while (client_->recv(receiveWaitMicroseconds()) == gloox::ConnNoError) {
      if (connection_ != nullptr && connection_->receivedSinceConnect() > 0) serverHeard_ = true;
      noteAcknowledgements();
      if (client_->resumeRefused()) {
        // What the server counted of the old session needs no second sending.
        if (client_->refusedCount()) settle(client_->acknowledged());
        // gloox binds no session after a refused resumption: a fresh client logs in instead.
        refused = true;
        client_->disconnect();
        break;
      }
      onTick();
      sendSealed();
      if (omemo_ && online_) {
        omemo_->tick(env_->wallMillis() / 1000);
        sendOmemoNotices();
      }
      requestAcknowledgement();
      checkLiveness();
      uploadService_.expire(monotonicMillis());
      continueStop();
    }
  }
  uploadService_.detach();
  online_ = false;
  // Acknowledgements that came along with the server's closing count before the refusal is
  // blamed on the oldest message left.
  noteAcknowledgements();
  if (streamErrorLoss_ && transmittedThisAttempt_) noteRefusal();
  if (streamErrorLoss_ && omemo_) omemo_->streamClosedOnError();
  const bool keep = !refused && !quitting && reconnectRequested && client_->resumable();
  retryAtOnce_ = refused || (keep && !resumeTried_);
  if (!keep) dropClient();
}

int ChatEngine::receiveWaitMicroseconds() const {
  int64_t wait = kTickMicroseconds;
  if (stopDeadlineMillis_ >= 0) {
    const int64_t left = std::max<int64_t>(1, stopDeadlineMillis_ - monotonicMillis());
    wait = std::min<int64_t>(wait, left * 1000);
  }
  if (online_) {
    const int64_t due = millisUntilDue();
    if (due >= 0) wait = std::min<int64_t>(wait, due * 1000);
  }
  if (sentSinceRequest_ && online_) {
    const int64_t left = lastChatMillis_ + kAckRequestDelayMillis - monotonicMillis();
    wait = std::min<int64_t>(wait, std::max<int64_t>(1, left) * 1000);
  }
  // Work done in steps goes on soon, or at once; a message that arrived meanwhile is read first.
  const int work = millisUntilWork();
  if (work >= 0) wait = std::min<int64_t>(wait, int64_t{work} * 1000);
  return static_cast<int>(wait);
}

void ChatEngine::checkLiveness() {
  if (!client_) return;
  const int64_t now = monotonicMillis();
  if (!online_) {
    const bool silent = !serverHeard_ && now - attemptStartMillis_ >= kSilentServerMillis;
    if (silent || now - attemptStartMillis_ >= int64_t{kLoginTimeoutSeconds} * 1000) {
      attemptStartMillis_ = now;  // once per attempt
      dropConnection();
    }
    return;
  }
  if (connection_ != nullptr) keepalive_.intake(connection_->acknowledgedBytes(), now);
  if (keepalive_.timedOut(now)) {
    // The server stopped answering: treat it as a lost connection.
    keepalive_.reset(now);
    dropConnection();
  } else if (keepalive_.pingDue(now)) {
    keepalive_.pingSent(now);
    if (client_->enabled()) {
      client_->requestAck();
    } else {
      client_->xmppPing(gloox::JID(client_->jid().server()), this);
    }
  }
}

void ChatEngine::noteAcknowledgements() {
  if (!client_ || !client_->enabled()) return;
  if (client_->answers() != answersSeen_) {
    // Any answer shows the server reads us; the time-out starts again with the next request.
    answersSeen_ = client_->answers();
    keepalive_.answered(monotonicMillis());
  }
  settle(client_->acknowledged());
}

void ChatEngine::settle(uint32_t acknowledged) {
  while (!unacknowledged_.empty() &&
         StreamClient::countReached(acknowledged, unacknowledged_.front().count)) {
    unacknowledged_.pop_front();
  }
}

void ChatEngine::noteRefusal() {
  // The server reads in order and closed the stream at the first message it would not take:
  // the oldest one it has not acknowledged.
  if (unacknowledged_.empty()) return;
  resendOneByOne_ = true;
  UnacknowledgedChat& refused = unacknowledged_.front();
  if (++refused.refusals < kRefusalsBeforeGivingUp) return;
  env_->consoleLine("Gave up a message of " + std::to_string(refused.text.size()) +
                    " bytes: the server closed the connection each time it was sent (" +
                    std::to_string(refused.refusals) + " times).");
  unacknowledged_.pop_front();
}

void ChatEngine::requestAcknowledgement() {
  if (!sentSinceRequest_ || !online_ || !client_ || !client_->enabled()) return;
  // Not right behind the replies: prosody would then hold the replies' delivery to their reader
  // back by some 40 ms (measured with scripts/bench-e2e). A short pause costs nothing.
  if (monotonicMillis() - lastChatMillis_ < kAckRequestDelayMillis) return;
  sentSinceRequest_ = false;
  client_->requestAck();
  // The time-out counts from the oldest request still unanswered.
  if (!keepalive_.waiting()) keepalive_.pingSent(monotonicMillis());
}

bool ChatEngine::chatDelivered(uint64_t ticket) const {
  return unacknowledged_.empty() || unacknowledged_.front().ticket > ticket;
}

void ChatEngine::dropConnection() {
  if (!client_) return;
  if (client_->resumable() && connection_ != nullptr) {
    // gloox's disconnect() would give the session up: the connection fails instead.
    connection_->fail();
  } else {
    client_->disconnect();
  }
}

void ChatEngine::handleEvent(const gloox::Event& event) {
  if (event.eventType() == gloox::Event::PingPong || event.eventType() == gloox::Event::PingError) {
    keepalive_.answered(monotonicMillis());
  }
}

void ChatEngine::disconnectClient() {
  if (client_) client_->disconnect();
}

void ChatEngine::disconnectWhenSent() {
  if (!client_) return;
  stopDeadlineMillis_ = monotonicMillis() + kStopGraceMillis;
  continueStop();
}

void ChatEngine::continueStop() {
  const int64_t now = monotonicMillis();
  if (streamEndMillis_ >= 0) {
    // The server closes its side when it has read our end; one that does not is cut off.
    if (now - streamEndMillis_ >= kStreamEndGraceMillis) {
      streamEndMillis_ = -1;
      disconnectClient();
    }
    return;
  }
  if (stopDeadlineMillis_ < 0) return;
  const bool sent = !hasUnsentReplies() && unacknowledged_.empty() &&
                    (connection_ == nullptr || connection_->drained());
  if (!sent && now < stopDeadlineMillis_) return;
  stopDeadlineMillis_ = -1;
  if (!client_) return;
  if (!sent || connection_ == nullptr) {
    disconnectClient();
    return;
  }
  // A clean end: our closing tag, then the server's, then the server closes the connection.
  client_->endStream();
  streamEndMillis_ = now;
}

bool ChatEngine::outputBacklogged() const {
  return connection_ != nullptr && connection_->backlogged();
}

void ChatEngine::onConnect() {
  sessionResumed_ = client_ && client_->takeResumed();
  if (sessionResumed_) env_->consoleLine("Session resumed.");
  env_->consoleLine("Connected.");
  reconnectCount_ = 0;
  reconnectDelay_ = kInitialReconnectDelay;
  online_ = true;
  resumeTried_ = false;
  keepalive_.reset(monotonicMillis());
  uploadService_.attach(client_.get(), monotonicMillis());
  // Replies often come as several messages back to back; without this each waits for an ACK.
  const int fd = socketOfClient();
  if (fd >= 0) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  resendUnacknowledged();
  if (omemo_) {
    omemo_->loggedIn(sessionResumed_, env_->wallMillis() / 1000);
    sendOmemoNotices();
  }
}

void ChatEngine::useOmemo(std::unique_ptr<OmemoChannel> channel) {
  omemo_ = std::move(channel);
}

bool ChatEngine::readChatMessage(const gloox::Message& message, IncomingChat& chat) {
  chat.body = message.body();
  chat.facts = readMessageFacts(message);
  if (!omemo_) return true;
  const bool take = omemo_->read(message, chat);
  sendOmemoNotices();
  return take;
}

void ChatEngine::sendOmemoNotices() {
  if (!omemo_ || !online_) return;
  for (const std::string& notice : omemo_->takeNotices()) {
    sendChat(textOrEmpty(options_->commandAccount), notice);
  }
  for (const std::string& line : omemo_->takeConsoleLines()) env_->consoleLine(line);
}

void ChatEngine::resendUnacknowledged() {
  noteAcknowledgements();
  std::deque<UnacknowledgedChat> waiting;
  waiting.swap(unacknowledged_);
  const bool oneByOne = resendOneByOne_ && client_->enabled();
  resendOneByOne_ = false;
  for (UnacknowledgedChat& chat : waiting) {
    transmit(std::move(chat));
    // After the server closed the stream over one of them, each is acknowledged on its own: the
    // server may take the ones around the culprit before it closes again, and those then count
    // as delivered rather than go once more.
    if (oneByOne) client_->requestAck();
  }
}

int ChatEngine::socketOfClient() const {
  return connection_ != nullptr ? connection_->socket() : -1;
}

void ChatEngine::setOutputCorked(bool corked) {
  const int fd = socketOfClient();
  if (fd < 0) return;
  const int value = corked ? 1 : 0;
  setsockopt(fd, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

void ChatEngine::onDisconnect(gloox::ConnectionError e) {
  online_ = false;
  if (e == gloox::ConnStreamError) streamErrorLoss_ = true;
  const bool heard =
      serverHeard_ || (connection_ != nullptr && connection_->receivedSinceConnect() > 0);
  if (probing_ && !heard) {
    // A try while the network is away: nothing to tell until it reaches the server.
    reconnectRequested = !quitting;
    return;
  }
  env_->consoleLine("Disconnected: " + std::to_string(static_cast<int>(e)));
  if (e == gloox::ConnAuthenticationFailed) {
    env_->consoleLine("Authentication failed, reason: " +
                      std::to_string(client_ ? static_cast<int>(client_->authError()) : 0));
  } else if (!quitting) {
    reconnectRequested = true;
  }
}

bool ChatEngine::onTLSConnect(const gloox::CertInfo& info) {
  return info.status == gloox::CertOk;
}

void ChatEngine::handleMessageSession(gloox::MessageSession* session) {
  env_->consoleLine("New session.");
  if (session_ != nullptr && client_) client_->disposeMessageSession(session_);
  session_ = session;
  session_->registerMessageHandler(this);
}

bool ChatEngine::sendChat(const std::string& to, const std::string& text) {
  return sendChat(to, text, std::string());
}

bool ChatEngine::sendChat(const std::string& to, const std::string& text, const std::string& id,
                          const std::string& oobUrl, bool encrypt) {
  if (!online_ || !client_) return false;
  UnacknowledgedChat chat{nextTicket_++, 0,      0, to, text, id.empty() ? client_->getID() : id,
                          oobUrl,        nullptr};
  if (encrypt && omemo_) {
    chat.sealed = omemo_->seal(text, env_->wallMillis() / 1000);
    chat.text = chat.sealed ? kEncryptedFallbackBody : kUnsealedNotice;
    chat.oobUrl.clear();
    // Sealed for every trusted device of the owner: to the account, so each of them gets it.
    if (chat.sealed) {
      chat.to = gloox::JID(to).bare();
      sealedBatch_.push_back(std::move(chat));
      if (sealedBatch_.size() >= kSealedBatch) sendSealed();
      return true;
    }
  }
  sendSealed();  // in order
  transmit(std::move(chat));
  return true;
}

void ChatEngine::sendSealed() {
  if (sealedBatch_.empty()) return;
  omemo_->saveBeforeSending();
  std::vector<UnacknowledgedChat> batch;
  batch.swap(sealedBatch_);
  for (UnacknowledgedChat& chat : batch) transmit(std::move(chat));
}

void ChatEngine::transmit(UnacknowledgedChat chat) {
  const std::string& to = chat.to;
  const std::string& text = chat.text;
  const gloox::JID target(to);
  // What the session would send (its thread included), with an id of our own choosing.
  const bool inSession =
      !chat.sealed && session_ != nullptr && session_->target().bare() == target.bare();
  gloox::Message message(gloox::Message::Chat, inSession ? session_->target() : target, text,
                         gloox::EmptyString, inSession ? session_->threadID() : gloox::EmptyString);
  message.setID(chat.id);
  if (!chat.oobUrl.empty()) {
    message.addExtension(new gloox::OOB(chat.oobUrl, gloox::EmptyString, false));
  }
  if (chat.sealed) message.addExtension(new OmemoMessageElement(*chat.sealed));
  client_->acknowledgeReceived();
  if (client_->enabled() && !unacknowledged_.empty() && text.size() >= kAckBeforeMessageBytes) {
    // The server answers before it reads the large message, so what went before it is settled
    // even when the server closes the stream over this one.
    client_->requestAck();
    if (!keepalive_.waiting()) keepalive_.pingSent(monotonicMillis());
  }
  client_->send(message);
  // Without stream management there is nothing to ask for: a request left pending would keep the
  // receive loop waking every millisecond.
  if (client_->enabled()) {
    chat.count = client_->serverCount();
    unacknowledged_.push_back(std::move(chat));
    sentSinceRequest_ = true;
    transmittedThisAttempt_ = true;
  }
  lastChatMillis_ = monotonicMillis();
  keepalive_.sent(lastChatMillis_);
}

}  // namespace tamberlin

// tamberlin-chat: a small console XMPP client, the peer of the integration tests and the
// owner's terminal in a local try-out.
//
//   tamberlin-chat -u JID [-p PASSWORD | --password-file FILE] [-s HOST | HOST:PORT | [V6]:PORT]
//                  [-t JID] [--echo] [--interactive] [--unescape] [--version-of JID]
//                  [--disco-of JID] [--linger SECONDS] [--timeout SECONDS] [--allow-plain]
//                  [--ids]
//
// It logs in only over TLS, unless --allow-plain (for tests of a server that offers none).
// Without -p and --password-file the password comes from $TAMBERLIN_CHAT_PASSWORD, so it need
// not show on a command line. Without -s the client connects to the JID's domain.
//
// Once logged in it reads standard input line by line and sends each non-empty line as a chat
// message to the -t JID (--unescape: "\n" in a line becomes a line break, "\\" a backslash).
// Some line forms are commands instead: "/version JID" and "/disco JID" send the queries of
// --version-of and --disco-of; "/encrypted TEXT" sends TEXT as the plain body of a message that
// also carries an empty OMEMO <encrypted xmlns='eu.siacs.conversations.axolotl'/> element, as a
// client that encrypts sends its fallback text; "/id ID TEXT" sends TEXT as a message with the
// stanza id ID that asks for a delivery receipt (XEP-0184), and "/origin OID ID TEXT" the same
// with the origin-id OID (XEP-0359), as a client does that sends a message again; "/raw XML"
// sends the stanza XML exactly as written (a correction, a reaction, a reply with its fallback, as
// a client would send them); the answer to an IQ of type get or set sent so is printed as it
// arrived ("= iq XML", on one line) and waited for like a query's. As a peer answers
// stanzas in order, the answer to a query sent after some messages also tells that the peer has
// handled those messages. At the end of standard input it waits for the answers to its queries (at
// most --timeout seconds), then for
// --linger seconds (default 1) for further messages, disconnects and exits. SIGINT and SIGTERM end
// it the same way, without the wait.
//
// Standard output, one record per line, the first two characters telling what it is:
//   "< TEXT"   the first line of a received chat message body
//   "+ TEXT"   each further line of the same body
//   "= ..."    an answer to --version-of / --disco-of:
//                "= version name=N", "= version version=V", "= version os=O", "= version done"
//                "= identity category=C type=T name=N", "= feature NAMESPACE", "= disco done"
//                "= version error" / "= disco error" when the JID answered with an error
//   "= received ID"  a delivery receipt for the message with id ID
//   "= iq XML"       the answer (result or error) to an IQ sent with "/raw"
//   "= subscribed JID" / "= unsubscribed JID"  JID's answer to a presence subscription request
//   "@ ID"     with --ids: the stanza id of the message whose body was printed just before
//   "= oob URL"      the out-of-band link (XEP-0066) of the message printed just before
//   "* ..."    status: "* connected as FULLJID", "* disconnected: N" (gloox ConnectionError),
//              "* authentication failed: N", "* certificate rejected: status N",
//              "* error from JID", "* timed out", "* no -t target, not sent"
//   "> "       the prompt, only with --interactive
// Exit code: 0 after a normal end, 1 when the login failed, the connection was lost or a query
// timed out, 2 for bad arguments.
//
// --echo answers every received chat message with the same body (a round-trip partner).
//
// Threads: one. gloox is not thread-safe, so one poll() waits for the server's socket and
// standard input together instead of reading standard input on a thread of its own.
#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/connectiontcpbase.h>
#include <gloox/disco.h>
#include <gloox/discohandler.h>
#include <gloox/error.h>
#include <gloox/iq.h>
#include <gloox/iqhandler.h>
#include <gloox/loghandler.h>
#include <gloox/message.h>
#include <gloox/messagehandler.h>
#include <gloox/messagesession.h>
#include <gloox/messagesessionhandler.h>
#include <gloox/oob.h>
#include <gloox/parser.h>
#include <gloox/receipt.h>
#include <gloox/softwareversion.h>
#include <gloox/subscription.h>
#include <gloox/subscriptionhandler.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/server_address.h"
#include "chat/buffered_connection.h"
#include "chat/chat_engine.h"
#include "chat/message_facts.h"

using namespace tamberlin;

namespace {

constexpr int kPollMillis = 100;
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

volatile std::sig_atomic_t gStopRequested = 0;

void requestStop(int) {
  gStopRequested = 1;
}

struct Settings {
  std::string jid;
  std::string password;
  std::string host;  // empty: the JID's domain
  int port = -1;
  std::string target;
  std::string versionOf;
  std::string discoOf;
  bool echo = false;
  bool interactive = false;
  bool unescape = false;
  bool allowPlain = false;
  bool ids = false;
  double lingerSeconds = 1;
  double timeoutSeconds = 10;
};

const char kUsage[] =
    "usage: tamberlin-chat -u JID [-p PASSWORD | --password-file FILE] [-s HOST[:PORT]]\n"
    "       [-t JID] [--echo] [--interactive] [--unescape] [--version-of JID]\n"
    "       [--disco-of JID] [--linger SECONDS] [--timeout SECONDS] [--allow-plain] [--ids]\n"
    "The password may also come from $TAMBERLIN_CHAT_PASSWORD.\n";

bool parseSeconds(const char* text, double* seconds) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value >= 0) || value > 86400) return false;
  *seconds = value;
  return true;
}

bool readPasswordFile(const std::string& path, std::string* password) {
  std::ifstream file(path);
  if (!file) return false;
  std::getline(file, *password);
  if (!password->empty() && password->back() == '\r') password->pop_back();
  return true;
}

// Fills `settings`; on failure returns false with the reason in `error`.
bool parseArguments(int argc, char** argv, Settings* settings, std::string* error) {
  std::string server;
  std::string passwordFile;
  bool passwordGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char** out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (arg == "--echo") {
      settings->echo = true;
    } else if (arg == "--interactive") {
      settings->interactive = true;
    } else if (arg == "--unescape") {
      settings->unescape = true;
    } else if (arg == "--allow-plain") {
      settings->allowPlain = true;
    } else if (arg == "--ids") {
      settings->ids = true;
    } else if (!value(&v)) {
      *error = "unknown option or missing value: " + arg;
      return false;
    } else if (arg == "-u") {
      settings->jid = v;
    } else if (arg == "-p") {
      settings->password = v;
      passwordGiven = true;
    } else if (arg == "--password-file") {
      passwordFile = v;
    } else if (arg == "-s") {
      server = v;
    } else if (arg == "-t") {
      settings->target = v;
    } else if (arg == "--version-of") {
      settings->versionOf = v;
    } else if (arg == "--disco-of") {
      settings->discoOf = v;
    } else if (arg == "--linger") {
      if (!parseSeconds(v, &settings->lingerSeconds)) {
        *error = "bad --linger value";
        return false;
      }
    } else if (arg == "--timeout") {
      if (!parseSeconds(v, &settings->timeoutSeconds)) {
        *error = "bad --timeout value";
        return false;
      }
    } else {
      *error = "unknown option: " + arg;
      return false;
    }
  }
  if (settings->jid.empty() || gloox::JID(settings->jid).username().empty()) {
    *error = "-u needs a JID of the form name@domain[/resource]";
    return false;
  }
  if (!passwordGiven) {
    if (!passwordFile.empty()) {
      if (!readPasswordFile(passwordFile, &settings->password)) {
        *error = "cannot read the password file";
        return false;
      }
    } else if (const char* env = std::getenv("TAMBERLIN_CHAT_PASSWORD")) {
      settings->password = env;
    }
  }
  if (!server.empty() &&
      (!parseServerAddress(server, &settings->host, &settings->port) || settings->host.empty())) {
    *error = "bad -s value (host, host:port or [v6addr]:port)";
    return false;
  }
  return true;
}

// "\n" becomes a line break and "\\" a backslash; any other backslash stays as it is.
std::string unescapeLine(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == 'n' || line[i + 1] == '\\')) {
      out += line[i + 1] == 'n' ? '\n' : '\\';
      ++i;
    } else {
      out += line[i];
    }
  }
  return out;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class ChatPeer : public gloox::ConnectionListener,
                 public gloox::MessageSessionHandler,
                 public gloox::MessageHandler,
                 public gloox::IqHandler,
                 public gloox::DiscoHandler,
                 public gloox::SubscriptionHandler,
                 public gloox::LogHandler {
 public:
  explicit ChatPeer(Settings settings) : settings_(std::move(settings)) {}

  // Logs in, runs until the end of standard input (or a signal, or a lost connection), and
  // gives the exit code.
  int run() {
    client_ = std::make_unique<gloox::Client>(gloox::JID(settings_.jid), settings_.password,
                                              settings_.port);
    if (!settings_.host.empty()) client_->setServer(settings_.host);
    if (BufferedConnection::isIpv6Literal(settings_.host)) {
      client_->setConnectionImpl(
          new BufferedConnection(client_.get(), client_->logInstance(), settings_.host,
                                 settings_.port > 0 ? settings_.port : 5222));
    }
    client_->setTls(settings_.allowPlain ? gloox::TLSOptional : gloox::TLSRequired);
    client_->registerConnectionListener(this);
    client_->registerMessageSessionHandler(this, 0);
    client_->registerSubscriptionHandler(this);
    // The answers to IQs sent raw are printed as they arrived, from the library's log of them.
    client_->logInstance().registerLogHandler(gloox::LogLevelDebug, gloox::LogAreaXmlIncoming,
                                              this);
    client_->registerStanzaExtension(new gloox::SoftwareVersion());
    client_->registerStanzaExtension(new gloox::OOB(nullptr));
    registerMessageFactExtensions(client_.get());
    client_->disco()->setVersion("tamberlin-chat", "0.1");
    client_->disco()->setIdentity("client", "console");

    const auto start = std::chrono::steady_clock::now();
    if (!client_->connect(false)) return finish(kExitFailure);
    while (!done_) {
      const bool inputReady = waitForTraffic();
      const gloox::ConnectionError result = client_->recv(0);
      if (result != gloox::ConnNoError) {
        if (!ending_) return finish(kExitFailure);
        break;
      }
      if (gStopRequested) {
        endNow();
        continue;
      }
      if (!loggedIn_) {
        if (secondsSince(start) > settings_.timeoutSeconds) {
          status("timed out");
          return finish(kExitFailure);
        }
        continue;
      }
      if (inputReady) readInput();
      if (inputClosed_) checkEnding();
    }
    return finish(exitCode_);
  }

  // gloox::ConnectionListener
  void onConnect() override {
    loggedIn_ = true;
    status("connected as " + client_->jid().full());
    if (!settings_.versionOf.empty()) queryVersion(settings_.versionOf);
    if (!settings_.discoOf.empty()) queryDisco(settings_.discoOf);
  }

  void onDisconnect(gloox::ConnectionError e) override {
    status("disconnected: " + std::to_string(static_cast<int>(e)));
    if (e == gloox::ConnAuthenticationFailed) {
      const int reason = client_ ? static_cast<int>(client_->authError()) : -1;
      status("authentication failed: " + std::to_string(reason));
    }
  }

  bool onTLSConnect(const gloox::CertInfo& info) override {
    if (info.status == gloox::CertOk) return true;
    status("certificate rejected: status " + std::to_string(info.status));
    return false;
  }

  // gloox::MessageSessionHandler: every conversation partner gets a session; they live as long
  // as the client.
  void handleMessageSession(gloox::MessageSession* session) override {
    session->registerMessageHandler(this);
  }

  // gloox::SubscriptionHandler: the answers to a subscription request.
  void handleSubscription(const gloox::Subscription& subscription) override {
    if (subscription.subtype() == gloox::Subscription::Subscribed) {
      answer("subscribed " + subscription.from().bare());
    } else if (subscription.subtype() == gloox::Subscription::Unsubscribed) {
      answer("unsubscribed " + subscription.from().bare());
    }
  }

  // gloox::MessageHandler
  void handleMessage(const gloox::Message& message, gloox::MessageSession*) override {
    if (message.subtype() == gloox::Message::Error) {
      status("error from " + message.from().full());
      return;
    }
    const auto* receipt = message.findExtension<gloox::Receipt>(gloox::ExtReceipt);
    if (receipt != nullptr && receipt->rcpt() == gloox::Receipt::Received) {
      answer("received " + receipt->id());
    }
    const std::string body = message.body();
    if (body.empty()) return;  // chat states, receipts and the like
    printBody(body);
    if (settings_.ids) {
      std::printf("@ %s\n", message.id().c_str());
      std::fflush(stdout);
    }
    const auto* link = message.findExtension<gloox::OOB>(gloox::ExtOOB);
    if (link != nullptr && !link->url().empty()) answer("oob " + link->url());
    if (settings_.echo) {
      client_->send(gloox::Message(gloox::Message::Chat, message.from(), body));
    }
  }

  // gloox::IqHandler: the answer to the version query.
  bool handleIq(const gloox::IQ&) override { return false; }
  void handleIqID(const gloox::IQ& iq, int context) override {
    if (context != kVersionContext) return;
    const auto* version = iq.findExtension<gloox::SoftwareVersion>(gloox::ExtVersion);
    if (iq.subtype() != gloox::IQ::Result || version == nullptr) {
      answer("version error");
    } else {
      answer("version name=" + version->name());
      answer("version version=" + version->version());
      answer("version os=" + version->os());
      answer("version done");
    }
    --pendingQueries_;
  }

  // gloox::DiscoHandler
  void handleDiscoInfo(const gloox::JID&, const gloox::Disco::Info& info, int) override {
    for (const gloox::Disco::Identity* identity : info.identities()) {
      answer("identity category=" + identity->category() + " type=" + identity->type() +
             " name=" + identity->name());
    }
    for (const std::string& feature : info.features()) answer("feature " + feature);
    answer("disco done");
    --pendingQueries_;
  }
  void handleDiscoItems(const gloox::JID&, const gloox::Disco::Items&, int) override {}
  void handleDiscoError(const gloox::JID&, const gloox::Error*, int) override {
    answer("disco error");
    --pendingQueries_;
  }

 private:
  static constexpr int kVersionContext = 1;
  static constexpr int kDiscoContext = 2;
  static constexpr char kVersionCommand[] = "/version ";
  static constexpr char kDiscoCommand[] = "/disco ";
  static constexpr char kEncryptedCommand[] = "/encrypted ";
  static constexpr char kIdCommand[] = "/id ";
  static constexpr char kOriginCommand[] = "/origin ";
  static constexpr char kRawCommand[] = "/raw ";

  // Reads one stanza written as XML text.
  class StanzaReader : public gloox::TagHandler {
   public:
    void handleTag(gloox::Tag* tag) override { tag_.reset(tag->clone()); }
    std::unique_ptr<gloox::Tag> read(std::string xml) {
      gloox::Parser parser(this);
      parser.feed(xml);
      return std::move(tag_);
    }

   private:
    std::unique_ptr<gloox::Tag> tag_;
  };

  void sendRaw(const std::string& xml) {
    std::unique_ptr<gloox::Tag> stanza = StanzaReader().read(xml);
    if (!stanza) {
      status("not XML, not sent");
      return;
    }
    const std::string type = stanza->findAttribute("type");
    if (stanza->name() == "iq" && (type == "get" || type == "set")) {
      if (!stanza->hasAttribute("id")) stanza->addAttribute("id", client_->getID());
      rawIqIds_.insert(stanza->findAttribute("id"));
      ++pendingQueries_;
    }
    client_->send(stanza.release());  // gloox takes the tag
  }

  // gloox::LogHandler: every stanza received, as XML; an answer to a raw IQ is printed.
  void handleLog(gloox::LogLevel, gloox::LogArea, const std::string& message) override {
    if (message.rfind("<iq", 0) != 0) return;
    std::unique_ptr<gloox::Tag> stanza = StanzaReader().read(message);
    const std::string type = stanza ? stanza->findAttribute("type") : "";
    if (type != "result" && type != "error") return;
    if (rawIqIds_.erase(stanza->findAttribute("id")) == 0) return;
    --pendingQueries_;
    std::string line = message;
    std::replace(line.begin(), line.end(), '\n', ' ');
    answer("iq " + line);
  }

  void queryVersion(const std::string& jid) {
    gloox::IQ iq(gloox::IQ::Get, gloox::JID(jid), client_->getID());
    iq.addExtension(new gloox::SoftwareVersion());
    client_->send(iq, this, kVersionContext);
    ++pendingQueries_;
  }

  void queryDisco(const std::string& jid) {
    client_->disco()->getDiscoInfo(gloox::JID(jid), "", this, kDiscoContext);
    ++pendingQueries_;
  }

  // Sleeps until the server's socket or (once logged in) standard input has data, at most
  // kPollMillis so that time-outs and signals are noticed. True when standard input is ready.
  // gloox decrypts everything it reads at once, so a quiet socket means nothing is pending.
  bool waitForTraffic() {
    pollfd fds[2] = {{-1, POLLIN, 0}, {-1, POLLIN, 0}};
    if (auto* tcp = dynamic_cast<gloox::ConnectionTCPBase*>(client_->connectionImpl())) {
      fds[0].fd = tcp->socket();
    }
    // Output the socket did not take yet goes on when it is writable (recv() writes it).
    auto* buffered = dynamic_cast<BufferedConnection*>(client_->connectionImpl());
    if (buffered != nullptr && buffered->pendingBytes() > 0) fds[0].events |= POLLOUT;
    if (loggedIn_ && !inputClosed_) fds[1].fd = STDIN_FILENO;
    if (::poll(fds, 2, kPollMillis) <= 0) return false;
    return fds[1].revents != 0;
  }

  // Reads what standard input has ready and sends each complete line.
  void readInput() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (!inputClosed_ && ::poll(&input, 1, 0) > 0) {
      char chunk[4096];
      const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (!pendingInput_.empty()) sendLine(pendingInput_);
        pendingInput_.clear();
        inputClosed_ = true;
        inputClosedAt_ = std::chrono::steady_clock::now();
        break;
      }
      pendingInput_.append(chunk, static_cast<size_t>(n));
      size_t newline;
      while ((newline = pendingInput_.find('\n')) != std::string::npos) {
        sendLine(pendingInput_.substr(0, newline));
        pendingInput_.erase(0, newline + 1);
      }
    }
  }

  void sendLine(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(kVersionCommand, 0) == 0) {
      queryVersion(line.substr(sizeof kVersionCommand - 1));
    } else if (line.rfind(kDiscoCommand, 0) == 0) {
      queryDisco(line.substr(sizeof kDiscoCommand - 1));
    } else if (line.rfind(kRawCommand, 0) == 0) {
      sendRaw(line.substr(sizeof kRawCommand - 1));
    } else if (!line.empty()) {
      const bool encrypted = line.rfind(kEncryptedCommand, 0) == 0;
      if (encrypted) line.erase(0, sizeof kEncryptedCommand - 1);
      std::string originId;
      std::string id;
      const bool withOrigin = line.rfind(kOriginCommand, 0) == 0;
      if (withOrigin) line.erase(0, sizeof kOriginCommand - 1);
      if (withOrigin) originId = takeWord(&line);
      if (withOrigin || line.rfind(kIdCommand, 0) == 0) {
        if (!withOrigin) line.erase(0, sizeof kIdCommand - 1);
        id = takeWord(&line);
      }
      if (settings_.target.empty()) {
        status("no -t target, not sent");
      } else {
        const std::string body = settings_.unescape ? unescapeLine(line) : line;
        gloox::Message message(gloox::Message::Chat, gloox::JID(settings_.target), body);
        if (encrypted) {
          message.addExtension(new EncryptionMarker("encrypted", "eu.siacs.conversations.axolotl"));
        }
        if (!id.empty()) {
          message.setID(id);
          message.addExtension(new gloox::Receipt(gloox::Receipt::Request));
        }
        if (!originId.empty()) message.addExtension(new OriginId(originId));
        client_->send(message);
      }
    }
    prompt();
  }

  // Removes the first word of `line`, and the blank after it, and gives it.
  static std::string takeWord(std::string* line) {
    const size_t blank = line->find(' ');
    std::string word = line->substr(0, blank);
    line->erase(0, blank == std::string::npos ? line->size() : blank + 1);
    return word;
  }

  // After the end of input: wait for the queries (bounded), then linger, then disconnect.
  void checkEnding() {
    const double waited = secondsSince(inputClosedAt_);
    if (pendingQueries_ > 0) {
      if (waited <= settings_.timeoutSeconds) return;
      status("timed out");
      exitCode_ = kExitFailure;
      endNow();
      return;
    }
    if (queriesDoneAt_ == std::chrono::steady_clock::time_point{}) {
      queriesDoneAt_ = std::chrono::steady_clock::now();
    }
    if (secondsSince(queriesDoneAt_) >= settings_.lingerSeconds) endNow();
  }

  void endNow() {
    if (ending_) return;
    ending_ = true;
    client_->disconnect();
    done_ = true;
  }

  int finish(int code) {
    if (settings_.interactive) std::printf("\n");
    std::fflush(stdout);
    client_.reset();
    return code;
  }

  void printBody(const std::string& body) {
    if (settings_.interactive) std::printf("\r");
    size_t begin = 0;
    bool first = true;
    while (begin <= body.size()) {
      size_t end = body.find('\n', begin);
      if (end == std::string::npos) end = body.size();
      std::string line = body.substr(begin, end - begin);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::printf("%s %s\n", first ? "<" : "+", line.c_str());
      first = false;
      begin = end + 1;
    }
    prompt();
    std::fflush(stdout);
  }

  void answer(const std::string& text) {
    std::printf("= %s\n", text.c_str());
    std::fflush(stdout);
  }

  void status(const std::string& text) {
    if (settings_.interactive) std::printf("\r");
    std::printf("* %s\n", text.c_str());
    prompt();
    std::fflush(stdout);
  }

  void prompt() {
    if (settings_.interactive && loggedIn_ && !inputClosed_) {
      std::printf("> ");
      std::fflush(stdout);
    }
  }

  Settings settings_;
  std::unique_ptr<gloox::Client> client_;
  bool loggedIn_ = false;
  bool inputClosed_ = false;
  bool ending_ = false;
  bool done_ = false;
  int exitCode_ = kExitOk;
  int pendingQueries_ = 0;
  std::set<std::string> rawIqIds_;  // raw IQs sent and not answered yet
  std::string pendingInput_;
  std::chrono::steady_clock::time_point inputClosedAt_;
  std::chrono::steady_clock::time_point queriesDoneAt_;
};

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  std::string error;
  if (!parseArguments(argc, argv, &settings, &error)) {
    std::fprintf(stderr, "tamberlin-chat: %s\n%s", error.c_str(), kUsage);
    return kExitUsage;
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGINT, requestStop);
  std::signal(SIGTERM, requestStop);
  ChatPeer peer(std::move(settings));
  return peer.run();
}

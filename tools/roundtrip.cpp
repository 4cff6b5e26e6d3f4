// tamberlin-roundtrip: measures chat round trips through a server.
//
//   tamberlin-roundtrip -u JID -t JID [-s HOST[:PORT]] [--phrase TEXT] --command TEXT
//                       [--until TEXT] [--count N] [--warmup N] [--timeout SECONDS]
//                       [--samples FILE]
//
//   tamberlin-roundtrip ... --mode menu --command NODE [--field VAR=VALUE]...
//
//   tamberlin-roundtrip ... --mode answer --command TEXT --until TEXT
//                       [--midway TEXT --midway-after N [--midway-until TEXT]]
//
//   tamberlin-roundtrip ... --omemo STATE_FOLDER   (rounds and answer modes)
//
// Logs in as -u (password from $TAMBERLIN_CHAT_PASSWORD), sends --phrase to -t first when
// given and waits for any answer, then sends --command --warmup + --count times, each time
// waiting for a message from -t whose body is exactly --until (default: the command itself, for
// an echoing peer). Prints one line: "rounds=N median_ms=M p90_ms=P min_ms=A max_ms=B".
// With --samples, also appends every measured round trip to FILE, in milliseconds, one a line,
// so that several runs can be pooled.
//
// --mode answer measures one long answer instead: it sends --command once and counts the
// messages from -t until the one whose body is --until. After --midway-after of them it sends
// --midway; with --midway-until it also waits for that reply (which the bot sends after the
// whole answer). Prints "rows=R answer_s=S rows_per_s=X [midway_ms=M]", where answer_s runs
// from sending the command to --until, and midway_ms from sending --midway to --midway-until.
// Without --midway-until (e.g. for "quit") it prints "rows=R midway_sent_epoch_ms=E" (the
// wall clock when --midway left) and ends right after sending it.
// --mode menu measures the same rounds through the command menu (ad-hoc commands): each round
// runs the command at node --command, submits its form with the --field VAR=VALUE given (any
// number), and ends when the command completes. After the phrase, if --phrase is given. Prints
// the line of the rounds.
// Messages the server held while the account was offline (they carry a delay stamp) belong to an
// earlier run and are not counted.
// --omemo makes the tool an OMEMO device of its own (its state kept in STATE_FOLDER, so that
// runs with the same folder are one device; roundtrip_omemo.h): after login it publishes its
// keys, builds a session with each device -t lists, then sends every message encrypted and
// decrypts the answers before comparing them. Answers that came unencrypted still count, and
// the printed line ends with "clear=N undecryptable=N" so that a bot answering in clear shows.
// Exit code 0 when every round completed, 1 on a failed login or a time-out, 2 for bad arguments.
// Single-threaded: gloox is driven by recv() with a short time-out.
#include <gloox/adhoc.h>
#include <gloox/adhochandler.h>
#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/connectiontcpbase.h>
#include <gloox/dataform.h>
#include <gloox/delayeddelivery.h>
#include <gloox/message.h>
#include <gloox/messagehandler.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/server_address.h"
#include "chat/chat_engine.h"
#include "tools/roundtrip_omemo.h"

using namespace tamberlin;

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
  std::string jid;
  std::string target;
  std::string server;
  std::string phrase;
  std::string command;
  std::string until;
  int count = 100;
  int warmup = 10;
  double timeoutSeconds = 30;
  bool answerMode = false;
  bool menuMode = false;
  std::vector<std::pair<std::string, std::string>> fields;  // --mode menu: the form's values
  std::string midway;
  std::string midwayUntil;
  int midwayAfter = 0;
  std::string samplesFile;  // --samples: every round trip appended here
  std::string omemoFolder;  // --omemo: this tool's OMEMO device
};

class RoundTrips : public gloox::ConnectionListener,
                   public gloox::MessageHandler,
                   public gloox::AdhocHandler {
 public:
  explicit RoundTrips(const Settings& settings) : settings_(settings) {}

  int run(const char* password) {
    if (!settings_.omemoFolder.empty()) {
      std::string problem;
      omemo_ = RoundTripOmemo::open(settings_.omemoFolder, settings_.target, problem);
      if (!omemo_) {
        std::fprintf(stderr, "tamberlin-roundtrip: no OMEMO device: %s\n", problem.c_str());
        return 1;
      }
    }
    client_ = std::make_unique<gloox::Client>(gloox::JID(settings_.jid), password, -1);
    if (!settings_.server.empty()) {
      std::string host;
      int port = -1;
      parseServerAddress(settings_.server, &host, &port);
      client_->setServer(host);
      if (port > 0) client_->setPort(port);
    }
    client_->registerConnectionListener(this);
    client_->registerMessageHandler(this);
    client_->registerStanzaExtension(new gloox::DelayedDelivery());
    adhoc_ = std::make_unique<gloox::Adhoc>(client_.get());
    if (omemo_) omemo_->attach(client_.get());
    if (!client_->connect(false)) return 1;
    deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(settings_.timeoutSeconds));
    while (!done_ && !failed_ && Clock::now() < deadline_) {
      if (client_->recv(10 * 1000) != gloox::ConnNoError) failed_ = true;
      if (connected_ && !begun_ && omemo_ && omemo_->failed()) {
        std::fprintf(stderr, "tamberlin-roundtrip: %s\n", omemo_->problem().c_str());
        failed_ = true;
      }
      if (connected_ && !begun_ && (!omemo_ || omemo_->ready())) begin();
    }
    const bool lost = failed_;  // disconnect() below calls onDisconnect in any case
    client_->disconnect();
    if (omemo_) omemo_->detach();
    adhoc_.reset();
    if (!done_) {
      if (omemo_ && !begun_ && !lost) {
        std::fprintf(stderr, "tamberlin-roundtrip: OMEMO not ready: %d answers awaited\n",
                     omemo_->awaited());
      }
      std::fprintf(stderr, "tamberlin-roundtrip: %s after %zu rounds\n",
                   lost ? "connection lost" : "timed out", samples_.size());
      return 1;
    }
    report();
    return 0;
  }

  void onConnect() override {
    if (auto* tcp = dynamic_cast<gloox::ConnectionTCPBase*>(client_->connectionImpl())) {
      const int on = 1;
      setsockopt(tcp->socket(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    connected_ = true;
    if (omemo_) omemo_->start();
  }
  // Logged in (and, with --omemo, keys published and sessions built): the first message.
  void begin() {
    begun_ = true;
    if (settings_.phrase.empty()) {
      sendNext();
    } else {
      waitingForPhrase_ = true;
      send(settings_.phrase);
    }
  }
  void onDisconnect(gloox::ConnectionError) override { failed_ = true; }
  bool onTLSConnect(const gloox::CertInfo& info) override { return info.status == gloox::CertOk; }

  void handleMessage(const gloox::Message& message, gloox::MessageSession*) override {
    if (message.from().bare() != gloox::JID(settings_.target).bare()) return;
    std::string body = message.body();
    bool clear = false;
    // Decrypted even when it is not counted: a message may carry a session's first keys.
    if (omemo_) {
      const RoundTripOmemo::Read read = omemo_->read(message, body);
      if (read == RoundTripOmemo::Read::kNothing) return;
      // The phrase's answer may be sealed before the bot has read this device's list: any
      // answer will do there; elsewhere an unreadable answer is one the round never gets.
      if (read == RoundTripOmemo::Read::kUnreadable && !waitingForPhrase_) return;
      clear = read == RoundTripOmemo::Read::kClear;
    }
    // Held by the server while we were away (a delay stamp): the end of an earlier run's answer.
    if (message.when() != nullptr) return;
    if (clear) {
      if (!waitingForPhrase_) ++clear_;
      std::fprintf(stderr, "tamberlin-roundtrip: came unencrypted: %s\n", body.c_str());
    }
    if (waitingForPhrase_) {
      waitingForPhrase_ = false;
      sendNext();
      return;
    }
    if (settings_.answerMode) {
      countAnswer(body);
      return;
    }
    if (settings_.menuMode || body != settings_.until) return;
    roundDone();
  }

 private:
  void send(const std::string& body) {
    if (omemo_) {
      if (!omemo_->send(body)) {
        std::fprintf(stderr, "tamberlin-roundtrip: could not encrypt to %s\n",
                     settings_.target.c_str());
        failed_ = true;
      }
      return;
    }
    gloox::Message message(gloox::Message::Chat, gloox::JID(settings_.target), body);
    client_->send(message);
  }
  void sendNext() {
    ++round_;
    sent_ = Clock::now();
    if (settings_.menuMode) {
      adhoc_->execute(gloox::JID(settings_.target),
                      new gloox::Adhoc::Command(settings_.command, gloox::Adhoc::Command::Execute),
                      this);
    } else {
      send(settings_.command);
    }
  }
  // One round is over: the next, or the end.
  void roundDone() {
    const double millis = std::chrono::duration<double, std::milli>(Clock::now() - sent_).count();
    if (round_ > settings_.warmup) samples_.push_back(millis);
    if (round_ >= settings_.warmup + settings_.count) {
      done_ = true;
      return;
    }
    sendNext();
  }

  // gloox::AdhocHandler: the form comes back to be filled in, then the command completes.
  void handleAdhocSupport(const gloox::JID&, bool, int) override {}
  void handleAdhocCommands(const gloox::JID&, const gloox::StringMap&, int) override {}
  void handleAdhocError(const gloox::JID&, const gloox::Error*, int) override { failed_ = true; }
  void handleAdhocExecutionResult(const gloox::JID& remote, const gloox::Adhoc::Command& command,
                                  int) override {
    if (command.status() == gloox::Adhoc::Command::Completed) {
      roundDone();
      return;
    }
    if (command.status() != gloox::Adhoc::Command::Executing) {
      failed_ = true;
      return;
    }
    auto* form = new gloox::DataForm(gloox::TypeSubmit);
    for (const auto& [var, value] : settings_.fields)
      form->addField(gloox::DataFormField::TypeNone, var, value);
    adhoc_->execute(remote,
                    new gloox::Adhoc::Command(command.node(), command.sessionID(),
                                              gloox::Adhoc::Command::Complete, form),
                    this);
  }
  // One message of --mode answer: each of its lines is a row (a compact answer joins rows).
  void countAnswer(const std::string& body) {
    if (!answerEnded_) ++messages_;
    size_t begin = 0;
    while (begin <= body.size()) {
      size_t end = body.find('\n', begin);
      if (end == std::string::npos) end = body.size();
      countLine(body.substr(begin, end - begin));
      begin = end + 1;
    }
  }

  void countLine(const std::string& body) {
    const Clock::time_point now = Clock::now();
    if (!answerEnded_ && body == settings_.until) {
      answerEnded_ = true;
      answerSeconds_ = std::chrono::duration<double>(now - sent_).count();
    } else if (!answerEnded_) {
      ++rows_;
    } else if (midwaySent_ && body == settings_.midwayUntil) {
      midwayMillis_ = std::chrono::duration<double, std::milli>(now - midwayAt_).count();
      midwayAnswered_ = true;
    }
    if (!settings_.midway.empty() && !midwaySent_ && rows_ >= settings_.midwayAfter) {
      midwaySent_ = true;
      midwayAt_ = Clock::now();
      midwayEpochMillis_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
      send(settings_.midway);
      if (settings_.midwayUntil.empty()) done_ = true;
    }
    if (answerEnded_ && (settings_.midway.empty() || midwayAnswered_)) done_ = true;
  }

  void report() {
    if (settings_.answerMode) {
      if (!settings_.midway.empty() && settings_.midwayUntil.empty()) {
        std::printf("rows=%d midway_sent_epoch_ms=%lld\n", rows_,
                    static_cast<long long>(midwayEpochMillis_));
      } else {
        std::printf("rows=%d answer_s=%.3f rows_per_s=%.2f messages=%d", rows_, answerSeconds_,
                    rows_ / answerSeconds_, messages_);
        if (midwayAnswered_) std::printf(" midway_ms=%.1f", midwayMillis_);
        printOmemo();
        std::printf("\n");
      }
      return;
    }
    std::vector<double> sorted = samples_;
    std::sort(sorted.begin(), sorted.end());
    auto at = [&](double fraction) {
      return sorted[std::min(sorted.size() - 1, static_cast<size_t>(fraction * sorted.size()))];
    };
    std::printf("rounds=%zu median_ms=%.3f p90_ms=%.3f min_ms=%.3f max_ms=%.3f", sorted.size(),
                at(0.5), at(0.9), sorted.front(), sorted.back());
    printOmemo();
    std::printf("\n");
    if (!settings_.samplesFile.empty()) {
      std::FILE* file = std::fopen(settings_.samplesFile.c_str(), "a");
      if (file == nullptr) return;
      for (double millis : samples_) std::fprintf(file, "%.3f\n", millis);
      std::fclose(file);
    }
  }

  void printOmemo() const {
    if (omemo_) std::printf(" clear=%d undecryptable=%d", clear_, omemo_->undecryptable());
  }

  const Settings& settings_;
  std::unique_ptr<gloox::Client> client_;
  std::unique_ptr<RoundTripOmemo> omemo_;  // --omemo; made before client_, gone before it
  std::unique_ptr<gloox::Adhoc> adhoc_;    // made with client_, gone before it
  Clock::time_point deadline_;
  Clock::time_point sent_;
  std::vector<double> samples_;
  int round_ = 0;
  // --mode answer
  int rows_ = 0;
  int messages_ = 0;  // messages until the answer's end, that one included
  bool answerEnded_ = false;
  double answerSeconds_ = 0;
  bool midwaySent_ = false;
  bool midwayAnswered_ = false;
  Clock::time_point midwayAt_;
  long long midwayEpochMillis_ = 0;
  double midwayMillis_ = 0;
  bool waitingForPhrase_ = false;
  bool connected_ = false;
  bool begun_ = false;
  int clear_ = 0;  // --omemo: answers that came unencrypted
  bool done_ = false;
  bool failed_ = false;
};

bool parseArguments(int argc, char** argv, Settings* settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (option == "-u") {
      settings->jid = value;
    } else if (option == "-t") {
      settings->target = value;
    } else if (option == "-s") {
      settings->server = value;
    } else if (option == "--phrase") {
      settings->phrase = value;
    } else if (option == "--command") {
      settings->command = value;
    } else if (option == "--until") {
      settings->until = value;
    } else if (option == "--count") {
      settings->count = std::atoi(value);
    } else if (option == "--warmup") {
      settings->warmup = std::atoi(value);
    } else if (option == "--timeout") {
      settings->timeoutSeconds = std::atof(value);
    } else if (option == "--mode" &&
               (std::strcmp(value, "answer") == 0 || std::strcmp(value, "rounds") == 0 ||
                std::strcmp(value, "menu") == 0)) {
      settings->answerMode = std::strcmp(value, "answer") == 0;
      settings->menuMode = std::strcmp(value, "menu") == 0;
    } else if (option == "--field" && std::strchr(value, '=') != nullptr) {
      const char* equals = std::strchr(value, '=');
      settings->fields.emplace_back(std::string(value, equals), equals + 1);
    } else if (option == "--midway") {
      settings->midway = value;
    } else if (option == "--midway-after") {
      settings->midwayAfter = std::atoi(value);
    } else if (option == "--midway-until") {
      settings->midwayUntil = value;
    } else if (option == "--samples") {
      settings->samplesFile = value;
    } else if (option == "--omemo") {
      settings->omemoFolder = value;
    } else {
      return false;
    }
  }
  if (settings->until.empty()) settings->until = settings->command;
  if (settings->menuMode && !settings->omemoFolder.empty())
    return false;  // forms are not encrypted
  return !settings->jid.empty() && !settings->target.empty() && !settings->command.empty() &&
         settings->count > 0 && settings->warmup >= 0 && settings->timeoutSeconds > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!parseArguments(argc, argv, &settings)) {
    std::fputs(
        "usage: tamberlin-roundtrip -u JID -t JID [-s HOST[:PORT]] [--phrase TEXT] --command TEXT\n"
        "       [--until TEXT] [--count N] [--warmup N] [--timeout SECONDS] [--samples FILE]\n"
        "       [--mode answer [--midway TEXT --midway-after N [--midway-until TEXT]]]\n"
        "       [--mode menu [--field VAR=VALUE]...] [--omemo STATE_FOLDER (not with menu)]\n"
        "The password comes from $TAMBERLIN_CHAT_PASSWORD.\n",
        stderr);
    return 2;
  }
  const char* password = std::getenv("TAMBERLIN_CHAT_PASSWORD");
  RoundTrips roundTrips(settings);
  return roundTrips.run(password != nullptr ? password : "");
}

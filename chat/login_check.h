// LoginCheck: one login to the server, to tell whether the bot's settings can log in at all:
// the connection, TLS with a trusted certificate, the account and its password. Then it logs out.
//
// Contract
// - run() blocks the calling thread (which is the chat thread for that time: gloox runs only on
//   it) for one connection attempt, at most kAnswerTimeoutSeconds after the connection is made,
//   and never waits to reconnect. It prints nothing and sends no chat message.
// - The login is invisible: it sends no presence (so the server delivers no messages held for
//   the bot and shows it to nobody) and uses a resource the server picks, so a bot running under
//   the same account keeps its session.
// - The Options are only read, during run(); the password is used for the login and kept nowhere.
// - One run() per object. Errors are values: the report says what happened.
#ifndef TAMBERLIN_CHAT_LOGIN_CHECK_H_
#define TAMBERLIN_CHAT_LOGIN_CHECK_H_

#include <cstdint>
#include <string>

#include "base/env.h"
#include "chat/chat_engine.h"

namespace tamberlin {

class Options;

enum class LoginOutcome {
  kLoggedIn,              // connected over TLS with a trusted certificate, logged in and out
  kUnreachable,           // no connection: the name was not found or the port refused it
  kNoTls,                 // the server offers no TLS; the password was not sent
  kUntrustedCertificate,  // the certificate failed verification; the password was not sent
  kTlsFailed,             // the TLS handshake failed for another reason
  kRefused,               // the server refused the account or its password
  kNoAnswer,              // the login did not finish within kAnswerTimeoutSeconds
  kLost,                  // the connection ended otherwise (connectionError says how)
};

struct LoginReport {
  LoginOutcome outcome = LoginOutcome::kLost;
  int connectionError = 0;    // gloox::ConnectionError of the end, when not logged in
  int authError = 0;          // gloox::AuthenticationError, for kRefused
  int certificateStatus = 0;  // gloox::CertStatus bits of the server's certificate
};

class LoginCheck : private ChatEngine {
 public:
  static constexpr int kAnswerTimeoutSeconds = 30;

  // `env` is not owned and must outlive the check.
  explicit LoginCheck(Env* env = Env::posix()) : ChatEngine(env) {}

  // Logs in with the account (-u), password and server (-s) of `settings`, then logs out.
  LoginReport run(const Options& settings);

  // The certificate's problems in words ("signed by an unknown authority, expired"); "" for none.
  static std::string describeCertificateStatus(int status);

 private:
  void onConnect() override;
  void onDisconnect(gloox::ConnectionError e) override;
  bool onTLSConnect(const gloox::CertInfo& info) override;
  void handleMessageSession(gloox::MessageSession* session) override;
  void handleMessage(const gloox::Message& message, gloox::MessageSession* session) override;
  void prepareClient(gloox::Client* client) override;
  void onTick() override;

  LoginReport report_;
  bool loggedIn_ = false;
  bool timedOut_ = false;
  int64_t deadlineMillis_ = 0;
};

}  // namespace tamberlin

#endif  // TAMBERLIN_CHAT_LOGIN_CHECK_H_

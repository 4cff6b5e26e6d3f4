#include "chat/login_check.h"

#include <gloox/client.h>
#include <gloox/jid.h>
#include <gloox/messagesession.h>

#include "base/options.h"

namespace tamberlin {

LoginReport LoginCheck::run(const Options& settings) {
  Options login;
  // The bare account: the server picks a fresh resource, so a running bot is not replaced.
  login.username.assign(gloox::JID(textOrEmpty(settings.username)).bare().c_str());
  login.password.assign(textOrEmpty(settings.password));
  login.server.assign(textOrEmpty(settings.server));
  report_ = LoginReport();
  loggedIn_ = false;
  timedOut_ = false;
  deadlineMillis_ = monotonicMillis() + kAnswerTimeoutSeconds * 1000;
  connectAndListen(&login);
  if (loggedIn_) report_.outcome = LoginOutcome::kLoggedIn;
  return report_;
}

void LoginCheck::prepareClient(gloox::Client* client) {
  // No initial presence: the server then holds the bot's stored messages back and shows nobody
  // a new resource. No roster either: nothing of it is needed.
  client->setPresence(gloox::Presence::Unavailable, 0);
  client->disableRoster();
  // A check leaves no session behind for the server to keep.
  client->setStreamManagement(false, false);
}

bool LoginCheck::onTLSConnect(const gloox::CertInfo& info) {
  report_.certificateStatus = info.status;
  return ChatEngine::onTLSConnect(info);
}

void LoginCheck::onConnect() {
  // Logged in. The logout waits for the receive loop (onTick), outside gloox's callback.
  loggedIn_ = true;
}

void LoginCheck::onTick() {
  if (loggedIn_) {
    disconnectClient();
  } else if (monotonicMillis() >= deadlineMillis_) {
    timedOut_ = true;
    disconnectClient();
  }
}

void LoginCheck::onDisconnect(gloox::ConnectionError e) {
  // Never set reconnectRequested: the one attempt is the answer.
  if (loggedIn_) return;
  report_.connectionError = static_cast<int>(e);
  if (timedOut_) {
    report_.outcome = LoginOutcome::kNoAnswer;
    return;
  }
  switch (e) {
    case gloox::ConnAuthenticationFailed:
      report_.outcome = LoginOutcome::kRefused;
      report_.authError = client() ? static_cast<int>(client()->authError()) : 0;
      break;
    case gloox::ConnTlsNotAvailable:
      report_.outcome = LoginOutcome::kNoTls;
      break;
    case gloox::ConnTlsFailed:
      report_.outcome = report_.certificateStatus != gloox::CertOk
                            ? LoginOutcome::kUntrustedCertificate
                            : LoginOutcome::kTlsFailed;
      break;
    case gloox::ConnConnectionRefused:
    case gloox::ConnDnsError:
      report_.outcome = LoginOutcome::kUnreachable;
      break;
    default:
      report_.outcome = LoginOutcome::kLost;
      break;
  }
}

void LoginCheck::handleMessageSession(gloox::MessageSession* session) {
  // Without presence hardly anything arrives; what does is left unread (the client owns it).
  session->registerMessageHandler(this);
}

void LoginCheck::handleMessage(const gloox::Message& /*message*/,
                               gloox::MessageSession* /*session*/) {}

std::string LoginCheck::describeCertificateStatus(int status) {
  static const struct {
    int bit;
    const char* words;
  } kProblems[] = {
      {gloox::CertSignerUnknown, "signed by an unknown authority"},
      {gloox::CertExpired, "expired"},
      {gloox::CertNotActive, "not yet valid"},
      {gloox::CertWrongPeer, "issued for another name"},
      {gloox::CertRevoked, "revoked"},
      {gloox::CertSignerNotCa, "signed by a certificate that is no authority"},
  };
  std::string text;
  for (const auto& problem : kProblems) {
    if ((status & problem.bit) == 0) continue;
    if (!text.empty()) text += ", ";
    text += problem.words;
  }
  if (text.empty() && status != gloox::CertOk) text = "not valid";
  return text;
}

}  // namespace tamberlin

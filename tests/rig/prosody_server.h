// The test XMPP server: a rig folder made by scripts/xmpp-rig, and prosody (or, in the mode
// kEjabberd, ejabberd) running on it.
//
// Contract
// - prepareRig() makes the folder (CAs, certificates, configs, accounts) and makes this
//   process's namespace trust the folder's test CA. It works only inside the private namespace
//   that scripts/xmpp-rig enter makes (see rig_main.cpp); elsewhere it fails and changes nothing.
// - ProsodyServer owns the prosody process; the destructor stops it (bounded), also when a test
//   fails. start() gives true only once 127.0.0.1:5222 accepts connections (and, with the upload
//   service, 127.0.0.1:5281).
// - Errors are values: false with a reason in `error`. Threads: one object, one thread.
#ifndef TAMBERLIN_TESTS_RIG_PROSODY_SERVER_H_
#define TAMBERLIN_TESTS_RIG_PROSODY_SERVER_H_

#include <memory>
#include <string>
#include <vector>

#include "tests/rig/child_process.h"

namespace rig {

constexpr const char* kDomain = "localhost";
constexpr int kClientPort = 5222;
// HTTPS of the upload service (ServerMode::kUpload).
constexpr int kUploadPort = 5281;

struct Account {
  std::string name;
  std::string password;
  std::string jid() const { return name + "@" + kDomain; }
};

// Path of scripts/xmpp-rig in the source tree.
std::string rigScript();
// True inside the namespace of `xmpp-rig enter`.
bool insideRigNamespace();
// `xmpp-rig prepare DIR accounts...` then `xmpp-rig trust DIR`.
bool prepareRig(const std::string& dir, const std::vector<Account>& accounts, std::string* error);

// The ways the server can run, any combination of them; each is a mode of `xmpp-rig server`.
enum class ServerMode {
  kUntrustedCertificate,    // serves the certificate of the CA that nothing trusts
  kOfflineStorage,          // keeps messages for an offline account until it logs in
  kPlain,                   // offers no TLS at all and accepts passwords in the clear
  kThrottled,               // reads each client at Debian's default rate limit (10 kB/s)
  kUpload,                  // offers HTTP file upload, served over HTTPS on kUploadPort
  kStreamManagement,        // offers stream management with resumption (prosody's smacks)
  kShortSessions,           // keeps a broken stream-managed session 5 s only
  kSmallStanzas,            // closes the stream of a stanza over 10,000 bytes
  kRefuseStreamManagement,  // offers stream management but refuses to enable it
  kEjabberd,  // Debian's ejabberd instead of prosody (stream management on, default shaper)
};

class ProsodyServer {
 public:
  explicit ProsodyServer(std::string rigDir) : rigDir_(std::move(rigDir)) {}
  ~ProsodyServer() { stop(); }
  ProsodyServer(const ProsodyServer&) = delete;
  ProsodyServer& operator=(const ProsodyServer&) = delete;

  // Starts prosody in the given modes; with none, a plain server with the trusted certificate.
  bool start(const std::vector<ServerMode>& modes, std::string* error);
  // SIGTERM, then waits (bounded) for prosody to end. True when it ended by itself.
  bool stop();
  bool running() const { return process_ != nullptr; }
  // Sends `signal` to prosody, e.g. SIGSTOP to freeze it with its connections left open
  // (stop() resumes a frozen server before it ends it).
  void signal(int signal) {
    if (process_) process_->signal(signal);
  }
  // The end of prosody's log and the server process's own output, for failure reports.
  std::string report() const;

 private:
  std::string rigDir_;
  std::unique_ptr<ChildProcess> process_;
  std::string lastTranscript_;
};

}  // namespace rig

#endif  // TAMBERLIN_TESTS_RIG_PROSODY_SERVER_H_

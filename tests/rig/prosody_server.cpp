/*
 * Drives scripts/xmpp-rig for the integration tests. It checks that the process runs in the rig's
 * mount namespace by comparing /proc/self/ns/mnt with a recorded value. It runs the prepare and
 * trust steps to completion under a time bound. ProsodyServer starts the script's server
 * subcommand with one switch per requested mode, then polls the loopback ports until they accept
 * connections. stop() keeps the final transcript, so report() can still combine it with the ends
 * of the server logs after the process is gone.
 */
#include "tests/rig/prosody_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "tests/support/loopback.h"

namespace rig {
namespace {

using Clock = std::chrono::steady_clock;

// Bound on one prepare or trust run of the script.
constexpr Millis kScriptTimeout{60000};
// ejabberd (an Erlang system) takes some seconds to start on a loaded machine.
constexpr Millis kStartTimeout{30000};
// How long stop() waits after SIGTERM before the ChildProcess is destroyed.
constexpr Millis kStopTimeout{10000};

// The switch of `xmpp-rig server` for each mode: modes are added here and in the script only.
const std::pair<ServerMode, const char*> kModeSwitches[] = {
    {ServerMode::kUntrustedCertificate, "--untrusted"},
    {ServerMode::kOfflineStorage, "--offline"},
    {ServerMode::kPlain, "--plain"},
    {ServerMode::kThrottled, "--throttled"},
    {ServerMode::kUpload, "--upload"},
    {ServerMode::kStreamManagement, "--smacks"},
    {ServerMode::kShortSessions, "--short-sessions"},
    {ServerMode::kSmallStanzas, "--small-stanzas"},
    {ServerMode::kRefuseStreamManagement, "--refuse-sm"},
    {ServerMode::kEjabberd, "--ejabberd"},
};

std::string readLink(const char* path) {
  char buffer[256];
  // readlink does not add a terminator, so the length n builds the string; one byte is left spare,
  // and targets longer than 255 bytes come back cut short. An error gives an empty string.
  const ssize_t n = ::readlink(path, buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Runs the rig script to its end; false (with its output) unless it exits with 0.
bool runRigScript(const std::vector<std::string>& args, std::string* error) {
  ChildProcess::Launch launch;
  // Precondition: `args` is not empty, since its first entry names the run.
  launch.name = "xmpp-rig " + args.front();
  launch.argv = {rigScript()};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.pipeStdin = false;
  std::unique_ptr<ChildProcess> script = ChildProcess::start(launch, error);
  if (!script) return false;
  const std::optional<int> code = script->waitExit(kScriptTimeout);
  // Comparing the optional with 0 is false both on a non-zero code and on a time-out (no value).
  if (code == 0) return true;
  *error = script->transcript() + (code ? "" : "(timed out)\n");
  return false;
}

std::string tail(const std::string& path, size_t maxLines) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  std::string text;
  // Starts at the last maxLines lines: 100 lines with maxLines 40 start at index 60. A missing
  // file gives an empty string, which report() uses to leave out the ejabberd section.
  for (size_t i = lines.size() > maxLines ? lines.size() - maxLines : 0; i < lines.size(); ++i) {
    text += "  | " + lines[i] + "\n";
  }
  return text;
}

}  // namespace

std::string rigScript() {
  return std::string(TAMBERLIN_SOURCE_DIR) + "/scripts/xmpp-rig";
}

bool insideRigNamespace() {
  const char* recorded = std::getenv("XMPP_RIG_MNTNS");
  // An unset or empty variable is rejected first, so a failed readlink (an empty string) can never
  // count as a match.
  return recorded != nullptr && *recorded != '\0' && readLink("/proc/self/ns/mnt") == recorded;
}

bool prepareRig(const std::string& dir, const std::vector<Account>& accounts, std::string* error) {
  if (!insideRigNamespace()) {
    *error = "not inside the rig's namespace (run the tests through their own main())";
    return false;
  }
  std::vector<std::string> prepare = {"prepare", dir};
  for (const Account& account : accounts) prepare.push_back(account.name + ":" + account.password);
  // trust runs only after prepare succeeds; `error` holds the output of whichever run failed.
  return runRigScript(prepare, error) && runRigScript({"trust", dir}, error);
}

bool ProsodyServer::start(const std::vector<ServerMode>& modes, std::string* error) {
  if (process_) {
    *error = "already running";
    return false;
  }
  ChildProcess::Launch launch;
  launch.name = "prosody";
  launch.argv = {rigScript(), "server", rigDir_};
  // Switches follow the order of kModeSwitches, not of `modes`, and a mode listed twice still adds
  // its switch once.
  for (const auto& [mode, switchText] : kModeSwitches) {
    if (std::find(modes.begin(), modes.end(), mode) == modes.end()) continue;
    launch.argv.push_back(switchText);
    launch.name += std::string(" ") + switchText;
  }
  launch.pipeStdin = false;
  process_ = ChildProcess::start(launch, error);
  if (!process_) return false;
  const auto deadline = Clock::now() + kStartTimeout;
  const bool upload = std::find(modes.begin(), modes.end(), ServerMode::kUpload) != modes.end();
  // Both ports must accept connections when upload is on; otherwise only the client port is
  // checked.
  while (!loopback::acceptsConnections(kClientPort) ||
         (upload && !loopback::acceptsConnections(kUploadPort))) {
    // A server that has exited fails at once instead of waiting out the whole deadline.
    if (!process_->running() || Clock::now() >= deadline) {
      *error = "prosody did not start listening\n" + report();
      // Ends a server that started but never listened, so the next start() does not see "already
      // running".
      stop();
      return false;
    }
    // Gives the server a short time per round before probing again, so the loop does not spin.
    process_->collect(Millis(20));
  }
  return true;
}

bool ProsodyServer::stop() {
  if (!process_) return true;
  process_->signal(SIGTERM);
  process_->signal(SIGCONT);  // a frozen server could not act on SIGTERM
  const bool ended = process_->waitExit(kStopTimeout).has_value();
  // Kept so report() still has the server's output after process_ is reset.
  lastTranscript_ = process_->transcript();
  process_.reset();  // kills it if it is still there
  return ended;
}

std::string ProsodyServer::report() const {
  std::string text = process_ ? process_->transcript() : lastTranscript_;
  text += "--- prosody log (end)\n" + tail(rigDir_ + "/prosody/prosody.log", 40);
  const std::string ejabberd = tail(rigDir_ + "/ejabberd/ejabberd.log", 40);
  if (!ejabberd.empty()) text += "--- ejabberd log (end)\n" + ejabberd;
  return text;
}

}  // namespace rig

/*
 * Runs the Python OMEMO client script as a child process and turns its output lines into JSON
 * events for the tests. start() builds the command line, passing the password through the
 * environment. readEvent() reads one line at a time, and parseEvent() keeps only JSON objects that
 * carry an "event" field. Those go into events_, with a matching given_ flag at the same index.
 * waitFor() scans that log from the oldest entry and reads more lines only when it has run out, so
 * each event is handed to at most one wait. events() re-parses the process's recorded lines and
 * ignores given_.
 */
#include "tests/rig/omemo_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <utility>

#include "tests/rig/prosody_server.h"

namespace rig {
namespace {

// Debian's python3-omemo and python3-slixmpp live under the system's interpreter only.
constexpr const char* kPython = "/usr/bin/python3";
// Time for a clean end of the stream when the test did not quit the client itself.
constexpr Millis kGoodbyeTimeout{5000};

// Built from TAMBERLIN_SOURCE_DIR, so the script is always taken from the source tree.
std::string clientScript() {
  return std::string(TAMBERLIN_SOURCE_DIR) + "/tests/omemo/omemo_client.py";
}

// The event of one output line: only lines that are JSON objects are events; the rest is the
// client's diagnostics.
std::optional<nlohmann::json> parseEvent(const std::string& line) {
  // A cheap first-character test, so diagnostics lines never reach the JSON parser.
  if (line.empty() || line.front() != '{') return std::nullopt;
  // With exceptions off, malformed text such as a cut-off line gives a discarded value instead of
  // throwing, and is then treated as a diagnostics line.
  nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
  if (event.is_discarded() || !event.is_object() || !event.contains("event")) return std::nullopt;
  return event;
}

}  // namespace

std::unique_ptr<OmemoClient> OmemoClient::start(const std::string& rigDir,
                                                const std::string& account,
                                                const std::string& password,
                                                const std::string& resource,
                                                const std::string& stateFolder, std::string* error,
                                                const std::vector<std::string>& contacts) {
  std::unique_ptr<OmemoClient> client(new OmemoClient());
  // An account with no '@' gets kDomain: "owner" becomes "owner@localhost", while "a@b" is kept as
  // it is.
  const std::string bare =
      account.find('@') == std::string::npos ? account + "@" + kDomain : account;
  client->jid_ = bare + "/" + resource;
  // Absolute folders are used as given; "owner-state" with rigDir "/tmp/r" becomes
  // "/tmp/r/owner-state".
  const std::string folder =
      !stateFolder.empty() && stateFolder.front() == '/' ? stateFolder : rigDir + "/" + stateFolder;

  ChildProcess::Launch launch;
  launch.name = "omemo client " + client->jid_;
  launch.argv = {kPython, clientScript(), "--port", std::to_string(kClientPort)};
  for (const std::string& contact : contacts) {
    launch.argv.push_back("--contact");
    launch.argv.push_back(contact);
  }
  // The JID and the state folder are positional and come after every switch.
  launch.argv.push_back(client->jid_);
  launch.argv.push_back(folder);
  // Through the environment, so the password shows in no process list.
  launch.extraEnv = {"OMEMO_CLIENT_PASSWORD=" + password, "PYTHONUNBUFFERED=1"};
  client->process_ = ChildProcess::start(launch, error);
  // The half-built object is destroyed here, and its destructor returns at once because process_
  // is null.
  if (!client->process_) return nullptr;
  return client;
}

OmemoClient::~OmemoClient() {
  if (!process_) return;
  // The transcript is printed before stdin is closed, so a failing test sees the output gathered
  // so far.
  if (::testing::Test::HasFailure()) {
    process_->collect(Millis(0));
    std::cerr << process_->transcript();
  }
  process_->closeStdin();
  process_->waitExit(kGoodbyeTimeout);
  // The ChildProcess's destructor ends whatever is still running.
}

bool OmemoClient::command(const std::string& line) {
  return process_->writeLine(line);
}

std::optional<nlohmann::json> OmemoClient::waitFor(const std::string& event,
                                                   const Predicate& predicate, Millis timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Each call starts again from index 0, so an older unclaimed match is always returned before a
  // newer one.
  for (size_t next = 0;; ++next) {
    // A line read may add no event (a diagnostics line), so reading repeats. The time left is
    // recomputed each round, so the total wait stays within `timeout`; no time left, or no more
    // lines, ends the wait with no value.
    while (next == events_.size()) {
      const auto left =
          std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readEvent(left)) return std::nullopt;
    }
    if (given_[next] || events_[next]["event"] != event) continue;
    if (predicate && !predicate(events_[next])) continue;
    // Claiming the event means the next wait for the same name gets the following one.
    given_[next] = true;
    return events_[next];
  }
}

bool OmemoClient::readEvent(Millis timeout) {
  const std::optional<std::string> line = process_->nextLine(timeout);
  if (!line) return false;
  // A non-event line still counts as a line read, so waitFor() keeps waiting rather than giving
  // up.
  if (std::optional<Json> parsed = parseEvent(*line)) {
    events_.push_back(std::move(*parsed));
    given_.push_back(false);
  }
  return true;
}

std::optional<std::string> OmemoClient::send(const std::string& line, Millis timeout) {
  if (!command(line)) return std::nullopt;
  // Takes the oldest unclaimed "sent" event, so consecutive sends are matched to their answers in
  // order.
  const std::optional<Json> sent = waitFor("sent", nullptr, timeout);
  if (!sent) return std::nullopt;
  // An event without "id" gives an empty string, not no value.
  return sent->value("id", "");
}

bool OmemoClient::waitReady(Millis timeout) {
  // A "ready" event lacking either field is skipped rather than accepted, which keeps the get<>
  // calls below on present keys.
  const std::optional<Json> ready = waitFor(
      "ready", [](const Json& e) { return e.contains("device") && e.contains("fingerprint"); },
      timeout);
  if (!ready) return false;
  device_ = (*ready)["device"].get<long long>();
  fingerprint_ = (*ready)["fingerprint"].get<std::string>();
  return true;
}

std::vector<nlohmann::json> OmemoClient::events(const std::string& event) const {
  std::vector<Json> found;
  // Reads the process's own record of lines rather than events_, so it also sees events that no
  // wait has read yet.
  for (const std::string& line : process_->lines()) {
    std::optional<Json> parsed = parseEvent(line);
    if (parsed && (*parsed)["event"] == event) found.push_back(std::move(*parsed));
  }
  return found;
}

std::optional<int> OmemoClient::quit(Millis timeout) {
  // The write's result is ignored: if the client has already gone, waitExit() still reports how it
  // ended.
  command("quit");
  return process_->waitExit(timeout);
}

}  // namespace rig

// OmemoClient: an owner's XMPP client with an OMEMO device that is not ours (Debian's
// python-omemo with oldmemo, tests/omemo/omemo_client.py), for the integration tests. Its
// commands and the JSON events it answers with are documented at the top of that script.
//
// Contract
// - Ownership: the object owns the client's process (a ChildProcess). The destructor closes its
//   standard input, gives it a short, bounded time to end its stream, then ends it; when the
//   running test has failed, it first prints the client's transcript (its events and its
//   diagnostics) to standard error.
// - Threads: one object, one thread (the test's).
// - Errors are values: start() gives null with a reason; waits give no value on a time-out or
//   when the client has ended. Nothing blocks longer than the time-out it is given.
// - waitFor() gives the oldest event that no wait has given before and that matches; the events
//   it passes over stay for later waits, so waits for different events may come in any order.
//   events() sees every event read so far, given by a wait or not.
#ifndef TAMBERLIN_TESTS_RIG_OMEMO_CLIENT_H_
#define TAMBERLIN_TESTS_RIG_OMEMO_CLIENT_H_

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/rig/child_process.h"

namespace rig {

class OmemoClient {
 public:
  using Json = nlohmann::json;
  using Predicate = std::function<bool(const Json&)>;

  // Starts the client as `account`@localhost/`resource` (an account given with its domain is
  // taken as it is) on the rig's server at 127.0.0.1:5222. Its device state lives in
  // `stateFolder` (relative paths are taken inside `rigDir`): a client started again on the
  // same folder is the same device. It asks each of `contacts` (bare JIDs) for a presence
  // subscription and accepts theirs. Null (and `error` set) when the process can't start;
  // whether it logs in shows in waitReady().
  static std::unique_ptr<OmemoClient> start(const std::string& rigDir, const std::string& account,
                                            const std::string& password,
                                            const std::string& resource,
                                            const std::string& stateFolder, std::string* error,
                                            const std::vector<std::string>& contacts = {});
  ~OmemoClient();
  OmemoClient(const OmemoClient&) = delete;
  OmemoClient& operator=(const OmemoClient&) = delete;

  // The client's full JID, e.g. owner@localhost/phone.
  const std::string& jid() const { return jid_; }

  // Writes one command line ("send bot@localhost hello"). False when the client has gone.
  bool command(const std::string& line);
  // Waits for the oldest event named `event`, not given by a wait before, that `predicate` (if
  // any) accepts.
  std::optional<Json> waitFor(const std::string& event, const Predicate& predicate = nullptr,
                              Millis timeout = Millis(20000));
  // Writes a sending command (send, send-plain, send-tampered, resend-last) and waits for its
  // "sent" event: the id of the stanza it sent, or no value.
  std::optional<std::string> send(const std::string& line, Millis timeout = Millis(20000));
  // A predicate for waitFor(): the event's "id" is `id`.
  static Predicate withId(const std::string& id) {
    return [id](const Json& event) { return event.value("id", "") == id; };
  }
  // Waits for "ready" (logged in, device list and bundle published); remembers the device id
  // and fingerprint it gives. False on time-out or a failed login.
  bool waitReady(Millis timeout = Millis(30000));
  long long device() const { return device_; }
  const std::string& fingerprint() const { return fingerprint_; }

  // Every event of that name read so far, consumed by a wait or not.
  std::vector<Json> events(const std::string& event) const;
  // Sends quit and waits for the exit code; no value on time-out.
  std::optional<int> quit(Millis timeout = Millis(20000));
  std::string transcript() const { return process_->transcript(); }
  ChildProcess& process() { return *process_; }

 private:
  OmemoClient() = default;

  // Reads the client's output into events_ for at most `timeout`; false when no line came.
  bool readEvent(Millis timeout);

  std::unique_ptr<ChildProcess> process_;
  std::vector<Json> events_;  // every event read so far, in order
  std::vector<bool> given_;   // per event: a wait has given it
  std::string jid_;
  long long device_ = 0;
  std::string fingerprint_;
};

}  // namespace rig

#endif  // TAMBERLIN_TESTS_RIG_OMEMO_CLIENT_H_

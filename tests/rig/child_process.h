// ChildProcess: a program started by a test, with a pipe to its standard input and its standard
// output and error merged into one stream of lines that the test reads with time-outs.
//
// Contract
// - Ownership: the object owns the process and its process group. The destructor ends them
//   (SIGTERM, a bounded wait, then SIGKILL) and reaps the process, also when a test fails. The
//   process also dies with the test process (parent-death signal SIGKILL), so a crashed or
//   killed test leaves no server or bot behind.
// - Threads: one object, one thread.
// - Errors are values: start() gives null with a reason; waits give false / no value on a
//   time-out. Nothing here blocks longer than the time-out it is given (destructor: ~5 s).
// - Every line read is kept (lines(), transcript()); waitForLine() consumes lines up to and
//   including the one it matched, so successive waits see successive output.
#ifndef TAMBERLIN_TESTS_RIG_CHILD_PROCESS_H_
#define TAMBERLIN_TESTS_RIG_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rig {

using Millis = std::chrono::milliseconds;

class ChildProcess {
 public:
  struct Launch {
    std::string name;                   // shown in transcripts
    std::vector<std::string> argv;      // argv[0] is the program path
    std::vector<std::string> extraEnv;  // "NAME=value", added to the test's environment
    bool pipeStdin = true;              // false: standard input is /dev/null
  };

  // Starts the program; null (and `error` set) when it can't be started.
  static std::unique_ptr<ChildProcess> start(const Launch& launch, std::string* error);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  const std::string& name() const { return name_; }
  pid_t pid() const { return pid_; }

  // Writes `line` and a line end to standard input. False when the pipe is closed.
  bool writeLine(const std::string& line);
  void closeStdin();

  // Waits for a line that `match` accepts among the unread lines; consumes up to it. False on
  // time-out or end of output. `found` receives the matching line.
  bool waitForLine(const std::function<bool(const std::string&)>& match, Millis timeout,
                   std::string* found = nullptr);
  bool waitForLine(const std::string& exact, Millis timeout) {
    return waitForLine([&](const std::string& line) { return line == exact; }, timeout);
  }
  // The next unread line, or no value on time-out / end of output.
  std::optional<std::string> nextLine(Millis timeout);
  // Reads whatever arrives within `timeout` (or until the output ends) without consuming.
  void collect(Millis timeout);

  // Every line read so far, consumed or not.
  const std::vector<std::string>& lines() const { return lines_; }
  size_t countLines(const std::string& exact) const;
  size_t countLinesStartingWith(const std::string& prefix) const;
  std::string transcript() const;

  // Sends `signal` to the process group.
  void signal(int signal);
  // Waits for the process to end and gives its exit code (128 + signal number when a signal
  // ended it), reading its remaining output meanwhile. No value on time-out.
  std::optional<int> waitExit(Millis timeout);
  bool running();

 private:
  ChildProcess() = default;
  // Reads available output for at most `timeout`; false when nothing more can come.
  bool readSome(Millis timeout);
  void splitLines();
  // True once the process has ended; it stays unreaped (a zombie) until the destructor.
  bool exited();

  std::string name_;
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int outputFd_ = -1;
  std::string partial_;
  std::vector<std::string> lines_;
  size_t cursor_ = 0;
  std::optional<int> exitCode_;
};

}  // namespace rig

#endif  // TAMBERLIN_TESTS_RIG_CHILD_PROCESS_H_

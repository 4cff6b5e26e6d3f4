#include "base/console.h"

#include <signal.h>
#include <unistd.h>

namespace tamberlin {

namespace {

// What the signal handler needs. Written only while its handlers are not installed.
int gHiddenDescriptor = -1;
struct termios gVisibleSettings;
struct sigaction gPreviousInterrupt;
struct sigaction gPreviousTerminate;

// A Ctrl-C at a secret prompt must not leave the shell without echo: restore the terminal, then
// put the earlier action back and raise the signal again, so it does what it did before.
extern "C" void restoreEchoAndReraise(int signal) {
  tcsetattr(gHiddenDescriptor, TCSANOW, &gVisibleSettings);
  sigaction(signal, signal == SIGINT ? &gPreviousInterrupt : &gPreviousTerminate, nullptr);
  raise(signal);
}

// Installs the handler for `signal` unless the process ignores it; `previous` gets the action.
void installRestorer(int signal, struct sigaction* previous) {
  sigaction(signal, nullptr, previous);
  if (previous->sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = restoreEchoAndReraise;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void removeRestorers() {
  sigaction(SIGINT, &gPreviousInterrupt, nullptr);
  sigaction(SIGTERM, &gPreviousTerminate, nullptr);
  gHiddenDescriptor = -1;
}

}  // namespace

bool readConsoleLine(std::FILE* input, char* line) {
  std::size_t stored = 0;
  bool readAny = false;
  for (;;) {
    const int c = std::getc(input);
    if (c == EOF) {
      line[stored] = '\0';
      // A read error loses the line; plain end of input ends the last, unterminated line.
      return readAny && !std::ferror(input);
    }
    readAny = true;
    if (c == '\n') break;
    if (stored < kConsoleLineSize - 1) line[stored++] = static_cast<char>(c);
  }
  line[stored] = '\0';
  return true;
}

HiddenInput::HiddenInput(std::FILE* input, bool hide) {
  if (!hide) return;
  const int descriptor = fileno(input);
  if (descriptor < 0 || !isatty(descriptor)) return;
  if (tcgetattr(descriptor, &saved_) != 0) return;
  struct termios hidden = saved_;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // The line end is still shown, so the next output starts on a line of its own.
  hidden.c_lflag |= ECHONL;
  gHiddenDescriptor = descriptor;
  gVisibleSettings = saved_;
  installRestorer(SIGINT, &gPreviousInterrupt);
  installRestorer(SIGTERM, &gPreviousTerminate);
  if (tcsetattr(descriptor, TCSANOW, &hidden) != 0) {
    removeRestorers();
    return;
  }
  descriptor_ = descriptor;
}

HiddenInput::~HiddenInput() {
  if (descriptor_ < 0) return;
  tcsetattr(descriptor_, TCSANOW, &saved_);
  removeRestorers();
}

}  // namespace tamberlin

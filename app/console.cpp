#include "app/console.h"

#include <unistd.h>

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
  if (tcsetattr(descriptor, TCSANOW, &hidden) != 0) return;
  descriptor_ = descriptor;
}

HiddenInput::~HiddenInput() {
  if (descriptor_ >= 0) tcsetattr(descriptor_, TCSANOW, &saved_);
}

// Console input for the settings prompts: one bounded line at a time, optionally without echo.
//
// Contract
// - readConsoleLine() keeps at most kConsoleLineSize - 1 bytes of a line; the rest of a longer
//   line is read and dropped up to its line end, so it never reaches the next read. The line end
//   is not stored; every other byte is kept as typed.
// - Errors are values: readConsoleLine() gives false at end of input before any byte of a line,
//   or on a read error. A last line without a line end counts as a line.
// - HiddenInput switches echo off for its lifetime when the stream is a terminal, and restores
//   the terminal settings it found when destroyed; on anything else it does nothing. While echo
//   is off, SIGINT and SIGTERM (unless ignored) first restore the terminal settings, then end the
//   process as they would have; the handlers it replaced are back when it is destroyed.
//   One guard at a time.
// - Main thread only: the terminal settings are process-wide.
#ifndef TAMBERLIN_BASE_CONSOLE_H_
#define TAMBERLIN_BASE_CONSOLE_H_

#include <termios.h>

#include <cstddef>
#include <cstdio>

namespace tamberlin {

constexpr std::size_t kConsoleLineSize = 256;

// Reads one line of `input` into `line`, which holds kConsoleLineSize bytes, NUL-terminated.
bool readConsoleLine(std::FILE* input, char* line);

class HiddenInput {
 public:
  // With `hide` false, or when `input` is not a terminal, the guard does nothing.
  HiddenInput(std::FILE* input, bool hide);
  ~HiddenInput();

  HiddenInput(const HiddenInput&) = delete;
  HiddenInput& operator=(const HiddenInput&) = delete;

 private:
  int descriptor_ = -1;  // -1: nothing to restore
  struct termios saved_ = {};
};

}  // namespace tamberlin

#endif  // TAMBERLIN_BASE_CONSOLE_H_

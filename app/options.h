// Options: the bot's nine settings, filled from defaults, command-line switches and prompts.
//
// Contract
// - Owns its nine TextBuffers; construction leaves all unset.
// - load() runs on the main thread before any other thread exists. It may block on the console.
//   It returns false when argc is 0 or argv is null (no field touched), or when standard input
//   ends (or fails) while a prompt waits for an answer; true once every prompt is answered.
// - After a successful load, username, password, commandAccount and commandPhrase have length >= 1.
// - The password and the phrase given on the command line are wiped from argv after the scan, so
//   they do not show in the process list. Prompts for them do not echo when input is a terminal.
#ifndef TAMBERLIN_APP_OPTIONS_H_
#define TAMBERLIN_APP_OPTIONS_H_

#include <cstdio>

#include "app/text_buffer.h"

class Options {
 public:
  TextBuffer programDir;
  TextBuffer username;
  TextBuffer password;
  TextBuffer server;  // empty: the server of the account's own domain; "host" or "host:port"
  TextBuffer downloadDir;
  TextBuffer databasePath;
  TextBuffer commandAccount;
  TextBuffer commandPhrase;
  TextBuffer listenReply;

  Options() = default;
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;

  // Reads answers from standard input and writes prompts to standard output.
  bool load(int argc, char** argv);
  // The same with the console given explicitly (tests drive the prompts through a pipe).
  bool load(int argc, char** argv, std::FILE* input, std::FILE* output);

  // `path` up to and including its last backslash, into `out`. A path without a backslash (every
  // Linux path) gives the empty text.
  static void programDirectory(const char* path, TextBuffer* out);
};

#endif  // TAMBERLIN_APP_OPTIONS_H_

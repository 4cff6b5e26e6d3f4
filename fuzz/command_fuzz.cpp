// Whole chat texts through the access check and the interpreter, against one database file.
// Each input is split at NUL bytes into several messages from the owner. Downloads are never
// started: the download action is rewritten so that no process is spawned while fuzzing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bot/core/bot.h"
#include "tests/support/fake_env.h"
#include "tests/support/test_options.h"

using namespace tamberlin;

namespace {

char folder[] = "/tmp/tamberlin-fuzz-XXXXXX";

void removeFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

Tamberlin* makeBot() {
  if (mkdtemp(folder) == nullptr) std::abort();
  std::atexit(removeFolder);
  Options* options = newTestOptions(folder, std::string(folder) + "/notes.db");
  // Never destroyed, like the bot: both live as long as the fuzzer.
  auto* bot = new Tamberlin(new FakeEnv);
  if (!bot->initialise(options)) std::abort();
  bot->handleChatText("owner@localhost/r", kTestPhrase);
  return bot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Tamberlin* bot = makeBot();
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\0', start);
    if (end == std::string::npos) end = input.size();
    std::string message = input.substr(start, end - start);
    for (const char* blocked : {"download:", "yes:download", "changedb:"}) {
      for (size_t at = message.find(blocked); at != std::string::npos; at = message.find(blocked)) {
        message[at] = 'X';
      }
    }
    bot->handleChatText("owner@localhost/r", message.c_str());
    start = end + 1;
  }
  bot->outbox()->takeAll();
  return 0;
}

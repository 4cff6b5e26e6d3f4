// A bot with a real database file in a fresh temporary folder, a FakeEnv (hand-set clocks,
// recorded console lines) and a reply recorder, driven without a server. The folder is removed when
// the harness goes.
#ifndef TAMBERLIN_TESTS_UNIT_BOT_HARNESS_H_
#define TAMBERLIN_TESTS_UNIT_BOT_HARNESS_H_

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bot/backups/backups_feature.h"
#include "bot/core/bot.h"
#include "bot/downloads/downloads_feature.h"
#include "bot/exports/exports_feature.h"
#include "bot/notes/notes_feature.h"
#include "bot/pages/pages_feature.h"
#include "bot/reading/reading_feature.h"
#include "bot/reminders/reminders_feature.h"
#include "tests/support/fake_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_options.h"

using namespace tamberlin;

class BotHarness {
 public:
  static constexpr const char* kOwner = kTestOwner;
  static constexpr const char* kPhrase = kTestPhrase;

  // Settings for a bot whose files live in `folder`; the caller hands them to initialise().
  static Options* newOptions(const TempFolder& folder) {
    return newTestOptions(folder.path(), folder.file("notes.db"));
  }

  BotHarness() {
    Options* options = newOptions(folder);
    initialised = bot.initialise(options);
  }

  // The bot's extractors use the Env: they must have ended before it goes.
  ~BotHarness() { stopExtractions(bot); }
  BotHarness(const BotHarness&) = delete;
  BotHarness& operator=(const BotHarness&) = delete;

  // Stops the bot's extraction pool and waits (bounded) until no extraction runs any more.
  static void stopExtractions(Tamberlin& bot) {
    bot.feature<PagesFeature>()->pool()->stop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!bot.feature<PagesFeature>()->pool()->idle() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Sends `body` from the owner's account with a resource.
  void fromOwner(const std::string& body) {
    bot.handleChatText("owner@localhost/phone", body.c_str());
  }
  // Opens the command window.
  void unlock() {
    fromOwner(kPhrase);
    replies();
  }
  // Everything replied since the last call, in order.
  std::vector<std::string> replies() {
    std::vector<std::string> out;
    for (auto& text : bot.replyQueue()->takeAll()) out.push_back(std::move(text));
    return out;
  }
  // Both clocks move on together.
  void advanceSeconds(int64_t seconds) { env.advanceSeconds(seconds); }
  // The same, taken as the chat thread sends them: downloads whose outcomes were among them
  // are marked finished in their database.
  std::vector<std::string> delivered() { return deliver(bot); }
  static std::vector<std::string> deliver(Tamberlin& bot) {
    std::vector<std::string> out;
    for (Reply& reply : deliverReplies(bot)) out.push_back(std::move(reply.text));
    return out;
  }
  // The same with the stanza ids the bot gave the texts that name a note.
  static std::vector<Reply> deliverReplies(Tamberlin& bot) {
    std::vector<Reply> out;
    bot.deliverReplies([&](std::deque<Reply>& replies) {
      for (Reply& reply : replies) out.push_back(std::move(reply));
      replies.clear();
    });
    return out;
  }

  // The real extractor under the bot's own limits.
  static ExtractorSettings testExtractorSettings() {
    ExtractorSettings settings = defaultExtractorSettings();
    settings.program = TAMBERLIN_BINARY;
    return settings;
  }

  static constexpr int64_t kStartMillis = 5'000'000;
  static constexpr int64_t kStartWallMillis = 1'800'000'000'000;  // 2027-01-15

  TempFolder folder;
  FakeEnv env{kStartMillis, kStartWallMillis};  // outlives the bot: declared before it
  // Downloaded files are read by the real program, never by the test binary itself.
  Tamberlin bot{&env, testExtractorSettings()};
  bool initialised = false;
};

#endif  // TAMBERLIN_TESTS_UNIT_BOT_HARNESS_H_

// A bot with a real database file in a fresh temporary folder, hand-set clocks and a reply
// recorder, driven without a server. The folder is removed when the harness goes.
#ifndef TAMBERLIN_TESTS_UNIT_BOT_HARNESS_H_
#define TAMBERLIN_TESTS_UNIT_BOT_HARNESS_H_

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bot/bot.h"
#include "tests/support/temp_folder.h"

using namespace tamberlin;

class BotHarness {
 public:
  static constexpr const char* kOwner = "owner@localhost";
  static constexpr const char* kPhrase = "open sesame";

  // Settings for a bot whose files live in `folder`; the caller hands them to initialise().
  static Options* newOptions(const TempFolder& folder) {
    auto* options = new Options;
    options->username.assign("bot@localhost");
    options->password.assign("secret");
    options->server.assign("");
    options->downloadDir.assign((folder.path() + "/downloads/").c_str());
    options->databasePath.assign(folder.file("notes.db").c_str());
    options->commandAccount.assign(kOwner);
    options->commandPhrase.assign(kPhrase);
    options->listenReply.assign("Listening...");
    return options;
  }

  BotHarness() {
    Options* options = newOptions(folder);
    bot.setMonotonicClock([this] { return nowMillis; });
    bot.setWallClock([this] { return wallMillis; });
    initialised = bot.initialise(options);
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
    for (auto& text : bot.outbox()->takeAll()) out.push_back(std::move(text));
    return out;
  }
  // Both clocks move on together.
  void advanceSeconds(int64_t seconds) {
    nowMillis += seconds * 1000;
    wallMillis += seconds * 1000;
  }
  // The same, taken as the chat thread sends them: downloads whose outcomes were among them
  // are marked finished in their database.
  std::vector<std::string> delivered() { return deliver(bot); }
  static std::vector<std::string> deliver(Tamberlin& bot) {
    std::vector<std::string> out;
    bot.deliverReplies([&](std::deque<std::string>& texts) {
      for (auto& text : texts) out.push_back(std::move(text));
      texts.clear();
    });
    return out;
  }

  TempFolder folder;
  int64_t nowMillis = 5'000'000;
  int64_t wallMillis = 1'800'000'000'000;  // 2027-01-15
  Tamberlin bot;
  bool initialised = false;
};

#endif  // TAMBERLIN_TESTS_UNIT_BOT_HARNESS_H_

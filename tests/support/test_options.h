// Settings for a bot under test in unit tests, benchmarks and fuzzers: the bot's and the owner's
// accounts on localhost, the phrase, and files in a folder of the caller's.
//
// Contract: newTestOptions() gives a new record that the caller owns until it hands it to
// Tamberlin::initialise(), which then owns it. Nothing is created on disk.
#ifndef TAMBERLIN_TESTS_SUPPORT_TEST_OPTIONS_H_
#define TAMBERLIN_TESTS_SUPPORT_TEST_OPTIONS_H_

#include <string>

#include "base/options.h"

namespace tamberlin {

inline constexpr const char* kTestOwner = "owner@localhost";
inline constexpr const char* kTestPhrase = "open sesame";

// The database is `databasePath`; downloads go to `folder`/downloads/.
inline Options* newTestOptions(const std::string& folder, const std::string& databasePath) {
  auto* options = new Options;
  options->username.assign("bot@localhost");
  options->password.assign("secret");
  options->server.assign("");
  options->downloadDir.assign((folder + "/downloads/").c_str());
  options->databasePath.assign(databasePath.c_str());
  options->commandAccount.assign(kTestOwner);
  options->commandPhrase.assign(kTestPhrase);
  options->listenReply.assign("Listening...");
  return options;
}

}  // namespace tamberlin

#endif  // TAMBERLIN_TESTS_SUPPORT_TEST_OPTIONS_H_

// Google Benchmark: what OMEMO costs the bot per message and at start-up. A message here is one
// encryption by one device and its decryption by the other (the owner's device and the bot's,
// both ours), for a short answer and for a 1,000-row answer; the start-up is loading a state
// with its 100 prekeys and a session from the state file, and saving it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "chat/omemo/omemo_device.h"
#include "chat/omemo/omemo_state.h"

namespace tamberlin {
namespace {

constexpr int64_t kNow = 1'800'000'000;

struct Pair {
  std::string folder;
  std::unique_ptr<OmemoDevice> bot;
  std::unique_ptr<OmemoDevice> owner;

  Pair() {
    std::string pattern = (std::filesystem::temp_directory_path() / "omemo-bench-XXXXXX").string();
    folder = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
    bot = OmemoDevice::open(folder + "/bot", kNow).device;
    owner = OmemoDevice::open(folder + "/owner", kNow).device;
    std::string problem;
    owner->buildSession({"bot@example.org", bot->deviceId()}, bot->bundle(), problem);
    // The first message and its answer make both sides' sessions ordinary ones.
    OmemoEncrypted message;
    std::vector<OmemoAddress> skipped;
    owner->encrypt("hello", {{"bot@example.org", bot->deviceId()}}, message, skipped);
    bot->decrypt("owner@example.org", message);
    bot->encrypt("hello", {{"owner@example.org", owner->deviceId()}}, message, skipped);
    owner->decrypt("bot@example.org", message);
  }
  ~Pair() {
    bot.reset();
    owner.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

std::string rows(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += std::to_string(i) + ": a note of about forty bytes #tag\n";
  }
  return text;
}

void answer(benchmark::State& state, const std::string& text) {
  Pair pair;
  const OmemoAddress owner{"owner@example.org", pair.owner->deviceId()};
  for (auto _ : state) {
    OmemoEncrypted message;
    std::vector<OmemoAddress> skipped;
    if (!pair.bot->encrypt(text, {owner}, message, skipped)) state.SkipWithError("encrypt");
    const Decrypted read = pair.owner->decrypt("bot@example.org", message);
    if (read.status != DecryptStatus::kText) state.SkipWithError("decrypt");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_EncryptedShowAnswer(benchmark::State& state) {
  answer(state, "1: remember: milk #shop");
}
BENCHMARK(BM_EncryptedShowAnswer)->Unit(benchmark::kMicrosecond);

void BM_EncryptedThousandRowAnswer(benchmark::State& state) {
  answer(state, rows(1000));
}
BENCHMARK(BM_EncryptedThousandRowAnswer)->Unit(benchmark::kMicrosecond);

void BM_StateLoadedAtStart(benchmark::State& state) {
  Pair pair;
  const std::string folder = pair.folder + "/bot";
  pair.bot.reset();
  for (auto _ : state) {
    OmemoDevice::Opened opened = OmemoDevice::open(folder, kNow);
    if (opened.start != DeviceStart::kLoaded) state.SkipWithError("not loaded");
  }
}
BENCHMARK(BM_StateLoadedAtStart)->Unit(benchmark::kMicrosecond);

void BM_StateSaved(benchmark::State& state) {
  Pair pair;
  const std::string folder = pair.folder + "/bot";
  pair.bot.reset();
  OmemoState loaded;
  std::string problem;
  loadOmemoState(folder, loaded, problem);
  for (auto _ : state) {
    if (!saveOmemoState(folder, loaded, problem)) state.SkipWithError("not saved");
  }
}
BENCHMARK(BM_StateSaved)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tamberlin

BENCHMARK_MAIN();

// ReplyQueue: texts come out one at a time in the order they went in, also when one is put back
// in front after a failed send, and also when several threads push at once.
#include "bot/core/reply_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace tamberlin;

namespace {

TEST(ReplyQueue, TakesOneAtATimeInOrderAndPutsBackInFront) {
  ReplyQueue queue;
  for (const char* text : {"first", "second", "third"}) queue.push(text);
  EXPECT_EQ(queue.size(), 3u);

  std::string text;
  ASSERT_TRUE(queue.takeFirst(&text));
  EXPECT_EQ(text, "first");
  EXPECT_EQ(queue.size(), 2u);
  // A send that failed: the text goes back before the rest and before what came meanwhile.
  queue.push("fourth");
  queue.putBack({Reply{text, 0, ""}});
  EXPECT_EQ(queue.takeAll(), (std::deque<std::string>{"first", "second", "third", "fourth"}));
  EXPECT_TRUE(queue.empty());
  EXPECT_FALSE(queue.takeFirst(&text));
}

TEST(ReplyQueue, KeepsEachThreadsOrderWhileTheChatThreadTakes) {
  constexpr int kThreads = 4;
  constexpr int kTexts = 2000;
  ReplyQueue queue;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&queue, t] {
      for (int i = 0; i < kTexts; ++i) queue.push(std::to_string(t) + ":" + std::to_string(i));
    });
  }
  std::vector<int> next(kThreads, 0);
  int taken = 0;
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (taken < kThreads * kTexts && std::chrono::steady_clock::now() < deadline) {
    if (!queue.takeFirst(&text)) {
      std::this_thread::yield();
      continue;
    }
    const int thread = std::stoi(text.substr(0, text.find(':')));
    EXPECT_EQ(std::stoi(text.substr(text.find(':') + 1)), next[thread]++) << text;
    ++taken;
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(taken, kThreads * kTexts) << "texts lost";
  EXPECT_TRUE(queue.empty());
}

}  // namespace

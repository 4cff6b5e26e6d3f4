// Helpers shared by the link and download tests: the `url` rows of a note, file contents and
// modes, PATH and umask overrides, and bounded waits for download outcomes in the reply queue.
#ifndef TAMBERLIN_TESTS_UNIT_DOWNLOAD_SUPPORT_H_
#define TAMBERLIN_TESTS_UNIT_DOWNLOAD_SUPPORT_H_

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bot/core/reply_queue.h"
#include "db/database.h"

using namespace tamberlin;

namespace download_test {

inline bool isOutcome(const std::string& text) {
  return text.rfind("Download succeeded: ", 0) == 0 || text.rfind("Download failed: ", 0) == 0;
}

// Drains `outbox` until `count` outcome texts have arrived or `limit` has passed. Outcomes are
// returned sorted (workers finish in any order); every other text is appended to `others`.
// `whileWaiting`, when given, runs between polls (a test's "chat thread" work).
inline std::vector<std::string> waitForOutcomes(
    ReplyQueue& outbox, size_t count, std::vector<std::string>* others = nullptr,
    std::chrono::seconds limit = std::chrono::seconds(90),
    const std::function<void()>& whileWaiting = {}) {
  std::vector<std::string> outcomes;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (auto& text : outbox.takeAll()) {
      if (isOutcome(text)) {
        outcomes.push_back(std::move(text));
      } else if (others) {
        others->push_back(std::move(text));
      }
    }
    if (outcomes.size() >= count || std::chrono::steady_clock::now() >= deadline) break;
    if (whileWaiting) whileWaiting();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::sort(outcomes.begin(), outcomes.end());
  return outcomes;
}

inline std::vector<std::string> sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

// The links recorded for note `messageId`, in the order they were recorded.
inline std::vector<std::string> urlRows(Database& database, int messageId) {
  std::vector<std::string> rows;
  const std::string sql =
      "SELECT url FROM url WHERE messageId=" + std::to_string(messageId) + " ORDER BY id";
  database.execute(
      sql.c_str(),
      [](void* context, int columnCount, char** columns) {
        auto* out = static_cast<std::vector<std::string>*>(context);
        out->push_back(columnCount > 0 && columns[0] ? columns[0] : "");
        return 0;
      },
      &rows);
  return rows;
}

inline int countRows(Database& database, const char* table) {
  int count = -1;
  const std::string sql = std::string("SELECT count(*) FROM ") + table;
  database.execute(
      sql.c_str(),
      [](void* context, int, char** columns) {
        *static_cast<int*>(context) = columns[0] ? std::atoi(columns[0]) : -1;
        return 0;
      },
      &count);
  return count;
}

// The note id from "Stored. (messageId: N)", or nothing.
inline std::optional<int> storedId(const std::vector<std::string>& replies) {
  static const std::string kPrefix = "Stored. (messageId: ";
  for (const auto& text : replies) {
    if (text.rfind(kPrefix, 0) == 0) return std::atoi(text.c_str() + kPrefix.size());
  }
  return std::nullopt;
}

// The whole file, or nothing when it cannot be read.
inline std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline bool writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

inline bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// Polls `done` until it holds or `limit` has passed; its last answer.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The permission bits of `path`, or nothing when it does not exist.
inline std::optional<mode_t> modeOf(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_mode & 07777;
}

// Sets the process's file mode mask for the guard's lifetime.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(old_); }
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;

 private:
  mode_t old_;
};

// Sets PATH for the guard's lifetime. Use only while no worker thread may start a program.
class PathGuard {
 public:
  explicit PathGuard(const std::string& path) {
    const char* old = std::getenv("PATH");
    if (old) old_ = old;
    ::setenv("PATH", path.c_str(), 1);
  }
  ~PathGuard() {
    if (old_) {
      ::setenv("PATH", old_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  PathGuard(const PathGuard&) = delete;
  PathGuard& operator=(const PathGuard&) = delete;

 private:
  std::optional<std::string> old_;
};

// Writes an executable `name` into `folder` that runs `script` with /bin/sh. Used to keep
// downloader runs of link-scanning tests off the network: their links name real hosts.
inline bool writeScript(const std::string& folder, const std::string& name,
                        const std::string& script) {
  const std::string path = folder + "/" + name;
  return writeFile(path, "#!/bin/sh\n" + script + "\n") && ::chmod(path.c_str(), 0755) == 0;
}

}  // namespace download_test

#endif  // TAMBERLIN_TESTS_UNIT_DOWNLOAD_SUPPORT_H_

// What the OMEMO unit tests share: a fresh temporary folder removed afterwards, and the trip of
// an element through XML text, as it travels between two clients.
#ifndef TAMBERLIN_TESTS_UNIT_OMEMO_OMEMO_TEST_SUPPORT_H_
#define TAMBERLIN_TESTS_UNIT_OMEMO_OMEMO_TEST_SUPPORT_H_

#include <gloox/tag.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../one_tag.h"

class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tamberlin-omemo-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string xmlOf(const std::unique_ptr<gloox::Tag>& tag) {
  return tag->xml();
}

#endif  // TAMBERLIN_TESTS_UNIT_OMEMO_OMEMO_TEST_SUPPORT_H_

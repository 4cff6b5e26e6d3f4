// TempFolder: a fresh private folder under the system's temporary directory ($TMPDIR or /tmp),
// removed with everything in it when the object goes. Shared by the tests and the benchmarks.
//
// Contract
// - Ownership: owns the folder and its contents; not copyable.
// - Errors are values: path() is "" (ok() false) when the folder could not be made.
// - Threads: one object, one thread.
#ifndef TAMBERLIN_TESTS_SUPPORT_TEMP_FOLDER_H_
#define TAMBERLIN_TESTS_SUPPORT_TEMP_FOLDER_H_

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "tamberlin-test") {
    std::error_code error;
    std::string pattern =
        (std::filesystem::temp_directory_path(error) / (prefix + "-XXXXXX")).string();
    if (!error && mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // `name` inside the folder.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

#endif  // TAMBERLIN_TESTS_SUPPORT_TEMP_FOLDER_H_

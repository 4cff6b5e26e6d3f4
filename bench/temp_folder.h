// TempFolder: a fresh private folder under the system's temporary directory, removed with all it
// holds when the object goes.
//
// Contract
// - Owns the folder; not copyable. path() is "" when the folder could not be made (callers check
//   ok()). Single thread.
#ifndef TAMBERLIN_BENCH_TEMP_FOLDER_H_
#define TAMBERLIN_BENCH_TEMP_FOLDER_H_

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class TempFolder {
 public:
  TempFolder() {
    std::error_code error;
    std::string pattern =
        (std::filesystem::temp_directory_path(error) / "tamberlin-bench-XXXXXX").string();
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
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

#endif  // TAMBERLIN_BENCH_TEMP_FOLDER_H_

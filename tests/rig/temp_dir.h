// TempDir: a fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
//
// Contract
// - Ownership: owns the folder and its contents. Not copyable.
// - Errors are values: path() is empty when the folder could not be made (ok() false).
// - Threads: one object, one thread.
#ifndef TAMBERLIN_TESTS_RIG_TEMP_DIR_H_
#define TAMBERLIN_TESTS_RIG_TEMP_DIR_H_

#include <string>

namespace rig {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // `name` inside the folder.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace rig

#endif  // TAMBERLIN_TESTS_RIG_TEMP_DIR_H_
